import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';

vi.mock('../api/request', () => ({ fecthRemoteApi: vi.fn() }));
import { fecthRemoteApi } from '../api/request';
import Sign, { WRONG_CODE_TEXT } from './Sign';

const remote = vi.mocked(fecthRemoteApi);

function renderSign() {
  render(
    <MemoryRouter initialEntries={['/sign']}>
      <Routes>
        <Route path="/sign" element={<Sign />} />
        <Route path="/dashboard" element={<p>dashboard shown</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

const shownCode = () =>
  within(screen.getByTestId('verification-code'))
    .getAllByText(/^\d$/)
    .map((el) => el.textContent)
    .join('');

async function fillEntries(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByPlaceholderText('Please enter user name'), 'alice');
  await user.type(screen.getByPlaceholderText('Please enter password'), 's3cret');
}

beforeEach(() => {
  remote.mockReset();
});

describe('sign-in code flow', () => {
  it('first press shows a code and the notice, and sends nothing', async () => {
    const user = userEvent.setup();
    renderSign();
    expect(screen.queryByTestId('verification-code')).toBeNull();
    expect(screen.queryByPlaceholderText('Please enter verification code')).toBeNull();
    await fillEntries(user);
    await user.click(screen.getByText('Login'));
    expect(await screen.findByText(WRONG_CODE_TEXT)).toBeInTheDocument();
    expect(shownCode()).toMatch(/^\d{4}$/);
    expect(screen.getByPlaceholderText('Please enter verification code')).toHaveValue('');
    expect(remote).not.toHaveBeenCalled();
  });

  it.each([
    ['a wrong code', (code: string) => (code === '0000' ? '1111' : '0000')],
    ['a blank before the code', (code: string) => ` ${code}`],
    ['a blank after the code', (code: string) => `${code} `],
    ['an empty entry', () => ''],
  ])('refuses %s, makes a new code and clears the entry', async (_name, typed) => {
    const user = userEvent.setup();
    renderSign();
    await fillEntries(user);
    await user.click(screen.getByText('Login'));
    const entry = screen.getByPlaceholderText('Please enter verification code');
    const text = typed(shownCode());
    if (text) await user.type(entry, text);
    const randoms = vi.spyOn(Math, 'random');
    await user.click(screen.getByText('Login'));
    expect(randoms).toHaveBeenCalled(); // a fresh code was drawn
    randoms.mockRestore();
    expect(entry).toHaveValue('');
    expect(remote).not.toHaveBeenCalled();
    // The user-name and password entries keep their text.
    expect(screen.getByPlaceholderText('Please enter user name')).toHaveValue('alice');
  });

  it('with the right code signs in, stores the record without history and goes to the dashboard', async () => {
    remote.mockResolvedValue({
      data: {
        code: 1,
        message: 'ok',
        data: { userId: 'u-7', username: 'alice', role: 'root', created_time: '2024-01-02', history: 'e30=', ' token ': 'tk' },
      },
    });
    localStorage.setItem('region', 'cn');
    localStorage.setItem('extra', 'kept');
    const user = userEvent.setup();
    renderSign();
    await fillEntries(user);
    await user.click(screen.getByText('Login'));
    await user.type(screen.getByPlaceholderText('Please enter verification code'), shownCode());
    await user.click(screen.getByText('Login'));
    expect(await screen.findByText('dashboard shown')).toBeInTheDocument();
    expect(remote).toHaveBeenCalledWith('/v1/map/login', 'POST', { username: 'alice', password: 's3cret' });
    expect(localStorage.getItem('userId')).toBe('u-7');
    expect(localStorage.getItem('role')).toBe('root');
    expect(localStorage.getItem('created_time')).toBe('2024-01-02');
    expect(localStorage.getItem('token')).toBe('tk');
    expect(localStorage.getItem('history')).toBeNull();
    expect(localStorage.getItem('isLogin')).toBe('true');
    expect(localStorage.getItem('extra')).toBe('kept');
  });

  it('shows a refusal, replaces the code and stays', async () => {
    remote.mockResolvedValue({ error: 'wrong user name or password' });
    const user = userEvent.setup();
    renderSign();
    await fillEntries(user);
    await user.click(screen.getByText('Login'));
    await user.type(screen.getByPlaceholderText('Please enter verification code'), shownCode());
    const randoms = vi.spyOn(Math, 'random');
    await user.click(screen.getByText('Login'));
    expect(await screen.findByText('wrong user name or password')).toBeInTheDocument();
    await waitFor(() => expect(randoms).toHaveBeenCalled());
    randoms.mockRestore();
    expect(screen.getByPlaceholderText('Please enter verification code')).toHaveValue('');
    expect(localStorage.getItem('isLogin')).toBeNull();
    expect(screen.queryByText('dashboard shown')).toBeNull();
  });

  it('pressing Enter in an entry does not sign in', async () => {
    const user = userEvent.setup();
    renderSign();
    await user.type(screen.getByPlaceholderText('Please enter password'), 'x{Enter}');
    expect(screen.queryByTestId('verification-code')).toBeNull();
    expect(remote).not.toHaveBeenCalled();
  });
});
