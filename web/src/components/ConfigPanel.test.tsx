import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';

vi.mock('../api/request', () => ({ fecthApi: vi.fn() }));
import { fecthApi } from '../api/request';
import ConfigPanel, { DIV_RANGE_TEXT, OPTIONS_FAILED_TEXT, OPTIONS_OK_TEXT } from './ConfigPanel';

const api = vi.mocked(fecthApi);

async function openEditing(user: ReturnType<typeof userEvent.setup>) {
  render(<ConfigPanel />);
  await user.click(screen.getByText('advanced options'));
  await user.click(screen.getByAltText('config'));
}

function setDiv(text: string) {
  const entry = screen.getByLabelText('Number of sub-tables');
  fireEvent.change(entry, { target: { value: text } });
}

beforeEach(() => api.mockReset());

describe('advanced options', () => {
  it('shows the current values in view mode', async () => {
    const user = userEvent.setup();
    render(<ConfigPanel />);
    await user.click(screen.getByText('advanced options'));
    expect(screen.getByText('Number of sub-tables:1')).toBeInTheDocument();
    expect(screen.getByText('Map add:Turn off')).toBeInTheDocument();
    expect(screen.getByText('Max coroutine:128')).toBeInTheDocument();
  });

  it.each([
    ['0', '0'],
    ['21', '21'],
    ['empty', ''],
  ])('a div of %s gives the range notice and sends nothing', async (_name, text) => {
    const user = userEvent.setup();
    await openEditing(user);
    setDiv(text);
    await user.click(screen.getByAltText('ok'));
    expect(await screen.findByText(DIV_RANGE_TEXT)).toBeInTheDocument();
    expect(api).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Number of sub-tables')).toBeInTheDocument(); // still editing
  });

  it('sends only the changed work and shows the answer', async () => {
    api.mockResolvedValue({ data: { code: 1, message: 'downloader config succeess', data: { div: 1, work: 256, add: false } } });
    const user = userEvent.setup();
    await openEditing(user);
    fireEvent.mouseDown(screen.getAllByLabelText('Max coroutine').find((el) => el.getAttribute('role') === 'combobox')!);
    fireEvent.click(await screen.findByTitle('256'));
    await user.click(screen.getByAltText('ok'));
    expect(api).toHaveBeenCalledWith('/v1/optional', 'POST', { work: 256 });
    expect(await screen.findByText(OPTIONS_OK_TEXT)).toBeInTheDocument();
    expect(screen.getByText('Max coroutine:256')).toBeInTheDocument();
  });

  it('sends div and add as an integer and a boolean', async () => {
    api.mockResolvedValue({ data: { code: 1, message: 'ok', data: { div: 4, work: 128, add: true } } });
    const user = userEvent.setup();
    await openEditing(user);
    setDiv('4');
    await user.click(screen.getByLabelText('Map add'));
    await user.click(screen.getByAltText('ok'));
    expect(api).toHaveBeenCalledWith('/v1/optional', 'POST', { div: 4, add: true });
    expect(await screen.findByText('Number of sub-tables:4')).toBeInTheDocument();
    expect(screen.getByText('Map add:Turn on')).toBeInTheDocument();
  });

  it('keeps editing with the error text when the server refuses', async () => {
    api.mockResolvedValue({ error: 'Request failed with status code 400' });
    const user = userEvent.setup();
    await openEditing(user);
    setDiv('3');
    await user.click(screen.getByAltText('ok'));
    expect(await screen.findByText(`${OPTIONS_FAILED_TEXT}Request failed with status code 400`)).toBeInTheDocument();
    expect(screen.getByAltText('cancel')).toBeInTheDocument();
  });

  it('leaves edit mode without a request when nothing changed, and cancel drops changes', async () => {
    const user = userEvent.setup();
    await openEditing(user);
    await user.click(screen.getByAltText('ok'));
    expect(api).not.toHaveBeenCalled();
    await user.click(screen.getByAltText('config'));
    setDiv('9');
    await user.click(screen.getByAltText('cancel'));
    await user.click(screen.getByAltText('config'));
    await user.click(screen.getByAltText('ok'));
    expect(api).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByText('Number of sub-tables:1')).toBeInTheDocument());
  });
});
