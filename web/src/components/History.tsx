// The user's download history from the account server, two rows a page.
import { useEffect, useState } from 'react';
import { Table } from 'antd';
import { fecthRemoteApi } from '../api/request';
import { getHistory, type HistoryRow } from '../utils/history';
import { stored } from '../utils/storage';

const COLUMNS = [
  { title: 'date', dataIndex: 'date', key: 'date' },
  { title: 'Size (MB)', dataIndex: 'consume', key: 'consume' },
  { title: 'record', dataIndex: 'recording', key: 'recording', ellipsis: true },
];

export default function History() {
  const [rows, setRows] = useState<HistoryRow[]>([]);

  useEffect(function loadHistory() {
    let current = true;
    void fecthRemoteApi(`/v1/map/query/${stored('userId')}`).then((result) => {
      if (!current || result.error !== undefined) return;
      const record = result.data.data as { history?: string } | undefined;
      setRows(getHistory(record?.history));
    });
    return function dropLateAnswer() {
      current = false;
    };
  }, []);

  return (
    <Table
      size="small"
      columns={COLUMNS}
      dataSource={rows}
      pagination={{ pageSize: 2, showSizeChanger: false, hideOnSinglePage: false }}
    />
  );
}
