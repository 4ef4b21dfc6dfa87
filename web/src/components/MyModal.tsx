// The download dialog: zoom range, map type and language of the drawn area; OK first counts
// the tiles, then starts the download.
import { forwardRef, useImperativeHandle, useRef, useState } from 'react';
import { Divider, InputNumber, Modal, Select, message } from 'antd';
import { fecthApi } from '../api/request';
import { queryState } from '../api/downloadState';
import { useDownload } from '../context/DownloadContext';
import { bytesToSize, BYTES_PER_TILE } from '../utils/bytesToSize';
import { clampZoom, MAX_ZOOM, MIN_ZOOM } from '../utils/zoom';
import { emptyTask, encodeTask, firstEmptyKey, type TaskRecord } from '../utils/task';
import { languageChoices, mapTypeChoices } from '../utils/mapTypes';
import { bearerHeader, REGION_KEY } from '../utils/storage';
import ConfigPanel from './ConfigPanel';
import ConfirmInfo from './ConfirmInfo';
import FieldRow from './FieldRow';

export interface AreaRecord {
  maxLat: string;
  minLat: string;
  minLng: string;
  maxLng: string;
}

export interface MyModalHandle {
  showModal: () => void;
}

export const NO_CONNECTION_TEXT = 'The background connection is closed, please check the background connection';
export const EMPTY_INPUT_TEXT = 'Input information cannot be empty';
export const BUSY_TEXT = 'You have a task in progress, please wait for the download task to finish before continuing';

export const dialogStyle = { left: '35%', margin: 0, top: 100 };

const MyModal = forwardRef<MyModalHandle, { area: AreaRecord }>(function MyModal({ area }, ref) {
  const { connState, setShowDlPanel } = useDownload();
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState<TaskRecord>(emptyTask);
  const [count, setCount] = useState<number | null>(null);
  const [estimate, setEstimate] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  // A start sequence waits for two answers; a second press meanwhile must not start twice.
  const starting = useRef(false);

  useImperativeHandle(ref, () => ({
    showModal() {
      setCount(null);
      setEstimate(null);
      setLoading(false);
      setOpen(true);
    },
  }));

  // The latest rectangle always wins; the other members keep what the user entered.
  const task: TaskRecord = {
    ...fields,
    maxLng: area.maxLng,
    minLng: area.minLng,
    minLat: area.minLat,
    maxLat: area.maxLat,
  };
  const role = localStorage.getItem('role');
  const region = localStorage.getItem(REGION_KEY);

  function setField<K extends keyof TaskRecord>(key: K, value: TaskRecord[K]) {
    setFields((f) => ({ ...f, [key]: value }));
  }

  async function startDownload() {
    if (starting.current) return;
    starting.current = true;
    try {
      const state = await queryState();
      if (!state) return;
      if (state.downloading) {
        message.info(BUSY_TEXT);
        return;
      }
      const userId = localStorage.getItem('userId') ?? '';
      const result = await fecthApi(`/v1/start/${userId}`, 'GET', undefined, bearerHeader());
      if (result.error !== undefined) return;
      setOpen(false);
      setShowDlPanel(true);
    } finally {
      starting.current = false;
    }
  }

  async function countTiles() {
    setLoading(true);
    const result = await fecthApi(`/v1/mapinfo/${encodeTask(task)}`);
    setLoading(false);
    if (result.error !== undefined) {
      message.error(result.error);
      return;
    }
    const tiles = Number(result.data.data) || 0;
    setCount(tiles);
    setEstimate(bytesToSize(tiles * BYTES_PER_TILE));
  }

  function onOk() {
    if (!connState) {
      message.info(NO_CONNECTION_TEXT);
      return;
    }
    if (firstEmptyKey(task) !== undefined) {
      message.info(EMPTY_INPUT_TEXT);
      return;
    }
    if (count) {
      void startDownload();
      return;
    }
    void countTiles();
  }

  const okText = count ? 'downLoad' : loading ? 'loading' : 'complete';

  return (
    <Modal
      title="Enter download map information"
      open={open}
      style={dialogStyle}
      zIndex={999}
      okText={okText}
      cancelText="Cancel"
      onOk={onOk}
      onCancel={() => setOpen(false)}
    >
      <FieldRow label="minimum level">
        <InputNumber
          aria-label="minimum level"
          min={MIN_ZOOM}
          max={MAX_ZOOM}
          value={fields.minZ || null}
          onChange={(v) => setField('minZ', v)}
          onBlur={(e) => setField('minZ', clampZoom(e.target.value))}
        />
      </FieldRow>
      <FieldRow label="maximum level">
        <InputNumber
          aria-label="maximum level"
          min={MIN_ZOOM}
          max={MAX_ZOOM}
          value={fields.maxZ || null}
          onChange={(v) => setField('maxZ', v)}
          onBlur={(e) => setField('maxZ', clampZoom(e.target.value))}
        />
      </FieldRow>
      <FieldRow label="map type">
        <Select
          aria-label="map type"
          style={{ width: 220 }}
          value={fields.type}
          options={mapTypeChoices(role, region)}
          onChange={(v: string) => setField('type', v)}
        />
      </FieldRow>
      <FieldRow label="language">
        <Select
          aria-label="language"
          style={{ width: 220 }}
          value={fields.lang}
          options={languageChoices(fields.type)}
          onChange={(v: string) => setField('lang', v)}
        />
      </FieldRow>
      <ConfigPanel />
      <Divider />
      {count ? <ConfirmInfo count={count} estimate={estimate ?? ''} /> : null}
    </Modal>
  );
});

export default MyModal;
