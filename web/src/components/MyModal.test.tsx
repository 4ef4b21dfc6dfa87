import { createRef } from 'react';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ConfigProvider } from 'antd';

vi.mock('../api/request', () => ({ fecthApi: vi.fn() }));
import { fecthApi, type CallResult } from '../api/request';
import { DownloadContext, type DownloadShared } from '../context/DownloadContext';
import { INITIAL_DOWNLOAD_STATE } from '../api/downloadState';
import MyModal, { EMPTY_INPUT_TEXT, NO_CONNECTION_TEXT, type MyModalHandle } from './MyModal';

const api = vi.mocked(fecthApi);
const area = { maxLat: '39.900000', minLat: '40.100000', minLng: '116.300000', maxLng: '116.500000' };

function renderModal(connState = true) {
  const shared: DownloadShared = {
    downLoadState: INITIAL_DOWNLOAD_STATE,
    updateDownLoadState: vi.fn(),
    connState,
    setConnState: vi.fn(),
    showDlPanel: false,
    setShowDlPanel: vi.fn(),
  };
  const ref = createRef<MyModalHandle>();
  render(
    <ConfigProvider theme={{ token: { motion: false } }}>
      <DownloadContext.Provider value={shared}>
        <MyModal ref={ref} area={area} />
      </DownloadContext.Provider>
    </ConfigProvider>,
  );
  act(() => ref.current!.showModal());
  return shared;
}

// fireEvent rather than userEvent here: antd's lists are slow to drive keystroke by keystroke.
async function choose(list: string, option: string) {
  fireEvent.mouseDown(screen.getAllByLabelText(list).find((el) => el.getAttribute('role') === 'combobox')!);
  const items = await screen.findAllByTitle(option);
  fireEvent.click(items[items.length - 1]);
}

async function fillTask(_user: unknown, minZ: string, maxZ: string) {
  const min = screen.getByLabelText('minimum level');
  const max = screen.getByLabelText('maximum level');
  fireEvent.change(min, { target: { value: minZ } });
  fireEvent.blur(min);
  fireEvent.change(max, { target: { value: maxZ } });
  fireEvent.blur(max);
  await choose('map type', 'google satellite');
  await choose('language', 'english(en)');
}

// getByRole is slow over antd's dialogs in jsdom; the button is found by its text.
const okButton = () => screen.getByText(/^(complete|loading|downLoad)$/).closest('button')!;
const sentTask = (call: number) => JSON.parse(atob(String(api.mock.calls[call][0]).slice('/v1/mapinfo/'.length)));

beforeEach(() => {
  api.mockReset();
  localStorage.setItem('userId', 'u-1');
  localStorage.setItem('token', 'tk');
});

describe('download dialog', () => {
  it('refuses without the link to the local server, then with empty members', async () => {
    const user = userEvent.setup({ delay: null });
    renderModal(false);
    await user.click(okButton());
    expect(await screen.findByText(NO_CONNECTION_TEXT)).toBeInTheDocument();
    expect(api).not.toHaveBeenCalled();
  });

  it('asks for every member before counting', async () => {
    const user = userEvent.setup({ delay: null });
    renderModal(true);
    await user.click(okButton());
    expect(await screen.findByText(EMPTY_INPUT_TEXT)).toBeInTheDocument();
    expect(api).not.toHaveBeenCalled();
  });

  it('clamps the zooms on leaving the entry and sends the counted task', async () => {
    api.mockResolvedValueOnce({ data: { code: 1, message: 'set MapInfo success', data: 68 } });
    const user = userEvent.setup({ delay: null });
    renderModal();
    await fillTask(user, '2', '25');
    expect(screen.getByLabelText('minimum level')).toHaveValue('3');
    expect(screen.getByLabelText('maximum level')).toHaveValue('18');
    await user.click(okButton());
    expect(await screen.findByText('Number of downloaded tiles：68')).toBeInTheDocument();
    expect(screen.getByText('Estimated file size：1.02e+3 KB')).toBeInTheDocument();
    expect(sentTask(0)).toEqual({ ...area, minZ: 3, maxZ: 18, type: '1', lang: 'en' });
    expect(okButton()).toHaveTextContent('downLoad');
  });

  it('ends the loading mark and shows the error when counting fails', async () => {
    api.mockResolvedValueOnce({ error: 'Request failed with status code 404' });
    const user = userEvent.setup({ delay: null });
    renderModal();
    await fillTask(user, '5', '6');
    await user.click(okButton());
    expect(await screen.findByText('Request failed with status code 404')).toBeInTheDocument();
    expect(okButton()).toHaveTextContent('complete');
  });

  it('keeps the button at complete for a count of 0 and asks again on the next press', async () => {
    api.mockResolvedValue({ data: { code: 1, message: 'set MapInfo success', data: 0 } });
    const user = userEvent.setup({ delay: null });
    renderModal();
    await fillTask(user, '9', '4');
    await user.click(okButton());
    await waitFor(() => expect(api).toHaveBeenCalledTimes(1));
    expect(sentTask(0)).toMatchObject({ minZ: 9, maxZ: 4 });
    await waitFor(() => expect(okButton()).toHaveTextContent('complete'));
    expect(screen.queryByText('Download information confirmation')).toBeNull();
    await user.click(okButton());
    await waitFor(() => expect(api).toHaveBeenCalledTimes(2));
  });

  it('starts once with the token, even when OK is pressed again while the start waits', async () => {
    let answerState: (r: CallResult) => void = () => {};
    api.mockResolvedValueOnce({ data: { code: 1, message: 'set MapInfo success', data: 12 } });
    api.mockImplementationOnce(() => new Promise((resolve) => (answerState = resolve)));
    api.mockResolvedValueOnce({ data: { code: 1, message: 'start download success' } });
    const user = userEvent.setup({ delay: null });
    const shared = renderModal();
    await fillTask(user, '5', '6');
    await user.click(okButton());
    await screen.findByText('Number of downloaded tiles：12');
    await user.click(okButton());
    await user.click(okButton());
    await act(async () => answerState({ data: { code: 1, message: 'ok', data: { downloading: false } } }));
    await waitFor(() => expect(shared.setShowDlPanel).toHaveBeenCalledWith(true));
    const paths = api.mock.calls.map((c) => c[0]);
    expect(paths.filter((p) => p === '/v1/state')).toHaveLength(1);
    expect(api).toHaveBeenCalledWith('/v1/start/u-1', 'GET', undefined, { Authorization: 'Bearer tk' });
    expect(api).toHaveBeenCalledTimes(3);
  });

  it('does not start while a download runs', async () => {
    api.mockResolvedValueOnce({ data: { code: 1, message: 'set MapInfo success', data: 12 } });
    api.mockResolvedValueOnce({ data: { code: 1, message: 'ok', data: { downloading: true } } });
    const user = userEvent.setup({ delay: null });
    const shared = renderModal();
    await fillTask(user, '5', '6');
    await user.click(okButton());
    await screen.findByText('Number of downloaded tiles：12');
    await user.click(okButton());
    expect(
      await screen.findByText('You have a task in progress, please wait for the download task to finish before continuing'),
    ).toBeInTheDocument();
    expect(api).toHaveBeenCalledTimes(2);
    expect(shared.setShowDlPanel).not.toHaveBeenCalled();
  });
});
