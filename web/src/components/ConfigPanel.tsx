// The advanced options of the local server: stages, add mode and worker cap.
import { useState, type MouseEvent } from 'react';
import { Collapse, InputNumber, Select, Switch, message } from 'antd';
import { fecthApi } from '../api/request';
import { checkOptions, INITIAL_OPTIONS, WORKER_CHOICES, type Options, type PendingOptions } from '../utils/options';

export const DIV_RANGE_TEXT = 'Please enter the number of sub-tables in the range of 1~20';
export const OPTIONS_OK_TEXT = 'Change configuration item successfully';
export const OPTIONS_FAILED_TEXT = 'Failed to change configuration item:';

const iconStyle = { height: 18, cursor: 'pointer', marginLeft: 8 };

export default function ConfigPanel() {
  const [current, setCurrent] = useState<Options>(INITIAL_OPTIONS);
  const [editing, setEditing] = useState(false);
  const [pending, setPending] = useState<PendingOptions>({});

  function change(fields: PendingOptions) {
    setPending((p) => ({ ...p, ...fields }));
  }

  function leaveEditing(event: MouseEvent) {
    event.stopPropagation();
    setPending({});
    setEditing(false);
  }

  async function applyOptions(event: MouseEvent) {
    event.stopPropagation();
    const check = checkOptions(pending);
    if (check.kind === 'unchanged') {
      setEditing(false);
      return;
    }
    if (check.kind === 'bad-div') {
      message.info(DIV_RANGE_TEXT);
      return;
    }
    const result = await fecthApi('/v1/optional', 'POST', check.body);
    if (result.error !== undefined) {
      message.error(OPTIONS_FAILED_TEXT + result.error);
      return;
    }
    const record = (result.data.data ?? {}) as Partial<Options>;
    setCurrent({ div: Number(record.div), work: Number(record.work), add: Boolean(record.add) });
    setPending({});
    setEditing(false);
    message.success(OPTIONS_OK_TEXT);
  }

  const icons = editing ? (
    <span>
      <img src="/images/cancel.svg" alt="cancel" style={iconStyle} onClick={leaveEditing} />
      <img src="/images/ok.svg" alt="ok" style={iconStyle} onClick={applyOptions} />
    </span>
  ) : (
    <img
      src="/images/config.svg"
      alt="config"
      style={iconStyle}
      onClick={(e) => {
        e.stopPropagation();
        setEditing(true);
      }}
    />
  );

  const body = editing ? (
    <div className="config-edit">
      <div className="config-line">
        Number of sub-tables:{' '}
        <InputNumber aria-label="Number of sub-tables" precision={0} defaultValue={current.div} onChange={(v) => change({ div: v })} />
      </div>
      <div className="config-line">
        Map add: <Switch aria-label="Map add" defaultChecked={current.add} onChange={(v) => change({ add: v })} />
      </div>
      <div className="config-line">
        Max coroutine:{' '}
        <Select
          aria-label="Max coroutine"
          style={{ width: 100 }}
          defaultValue={current.work}
          options={WORKER_CHOICES.map((w) => ({ value: w, label: String(w) }))}
          onChange={(v: number) => change({ work: v })}
        />
      </div>
    </div>
  ) : (
    <div className="config-view">
      <p>Number of sub-tables:{current.div}</p>
      <p>Map add:{current.add ? 'Turn on' : 'Turn off'}</p>
      <p>Max coroutine:{current.work}</p>
    </div>
  );

  return <Collapse items={[{ key: 'options', label: 'advanced options', extra: icons, children: body }]} />;
}
