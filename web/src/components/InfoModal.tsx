// The password dialog: the old password is checked by signing in, then the new one is set.
import { useState } from 'react';
import { Input, Modal, message } from 'antd';
import { fecthRemoteApi } from '../api/request';
import { stored } from '../utils/storage';
import { dialogStyle } from './MyModal';

export const WRONG_OLD_TEXT = 'Please enter the correct password';
export const MISMATCH_TEXT = 'Inconsistent password entered twice';
export const RESET_OK_TEXT = 'Password reset complete';
export const RESET_FAILED_TEXT = 'Password change failed';

export default function InfoModal({ onClose }: { onClose: () => void }) {
  const [confirmed, setConfirmed] = useState(false);
  const [rawPwd, setRawPwd] = useState('');
  const [newPwd1, setNewPwd1] = useState('');
  const [newPwd2, setNewPwd2] = useState('');

  async function onOk() {
    if (!confirmed) {
      const check = await fecthRemoteApi('/v1/map/login', 'POST', { username: stored('username'), password: rawPwd });
      if (check.error !== undefined) message.error(WRONG_OLD_TEXT);
      else setConfirmed(true);
      return;
    }
    if (newPwd1 !== newPwd2) {
      message.error(MISMATCH_TEXT);
      return;
    }
    const result = await fecthRemoteApi('/v1/map/update', 'POST', { uuid: stored('userId'), password: newPwd1 });
    if (result.error !== undefined) {
      message.error(RESET_FAILED_TEXT);
      return;
    }
    message.success(RESET_OK_TEXT);
    onClose();
  }

  return (
    <Modal title="change Password" open style={dialogStyle} zIndex={999} onOk={onOk} onCancel={onClose} okText="OK" cancelText="Cancel">
      <p>Please enter old password：</p>
      <Input.Password aria-label="old password" value={rawPwd} onChange={(e) => setRawPwd(e.target.value)} />
      {confirmed && (
        <>
          <p>Please enter a new password：</p>
          <Input.Password aria-label="new password" value={newPwd1} onChange={(e) => setNewPwd1(e.target.value)} />
          <p>Please confirm new password：</p>
          <Input.Password aria-label="confirm new password" value={newPwd2} onChange={(e) => setNewPwd2(e.target.value)} />
        </>
      )}
    </Modal>
  );
}
