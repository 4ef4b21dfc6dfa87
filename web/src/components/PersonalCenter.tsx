// The personal center drawer: the stored user record and the download history.
import { Divider, Drawer } from 'antd';
import { stored } from '../utils/storage';
import History from './History';

export default function PersonalCenter({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Drawer
      title="personal center"
      placement="right"
      open={open}
      onClose={onClose}
      destroyOnClose
      closeIcon={<img src="/images/user.svg" alt="close" style={{ height: 24 }} />}
    >
      <p>userName:{stored('username')}</p>
      <Divider />
      <p>User rights: {stored('role')}</p>
      <Divider />
      <p>created time: {stored('created_time')}</p>
      <Divider />
      <p>download record:</p>
      <History />
    </Drawer>
  );
}
