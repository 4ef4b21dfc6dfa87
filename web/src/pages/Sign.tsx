// The sign-in page: user name, password and a four-digit code drawn by the page itself.
import { useState } from 'react';
import { message } from 'antd';
import { useNavigate } from 'react-router-dom';
import { fecthRemoteApi } from '../api/request';
import { saveInfo, IS_LOGIN_KEY } from '../utils/storage';
import { codeMatches, makeCode, type CodeDigit } from '../utils/verificationCode';
import VerificationCode from '../components/VerificationCode';
import './Sign.css';

export const WRONG_CODE_TEXT = 'The verification code is incorrectly entered, please re-ente';

interface Entries {
  username?: string;
  password?: string;
}

export default function Sign() {
  const navigate = useNavigate();
  const [entries, setEntries] = useState<Entries>({});
  const [code, setCode] = useState<CodeDigit[] | null>(null);
  const [codeText, setCodeText] = useState('');

  function refreshCode() {
    setCode(makeCode());
    setCodeText('');
  }

  async function login() {
    if (!codeMatches(code, codeText)) {
      message.error(WRONG_CODE_TEXT, 3);
      refreshCode();
      return;
    }
    const result = await fecthRemoteApi('/v1/map/login', 'POST', entries);
    if (result.error !== undefined) {
      message.error(result.error, 3);
      refreshCode();
      return;
    }
    const record = result.data.data;
    if (!record || typeof record !== 'object') return;
    saveInfo(record as Record<string, unknown>);
    localStorage.setItem(IS_LOGIN_KEY, 'true');
    navigate('/dashboard', { replace: true });
  }

  return (
    <div className="sign-page">
      <div className="sign-header">
        <div className="sign-header-block">
          <h1 className="sign-title">Vantorix V1.0</h1>
          <img className="sign-header-gif" src="/images/head.gif" alt="" />
        </div>
      </div>
      <div className="sign-content">
        <div className="sign-globe" />
        <div className="sign-panel">
          <div className="sign-form">
            <div className="sign-row">
              <input
                className="sign-entry"
                type="text"
                autoComplete="off"
                placeholder="Please enter user name"
                value={entries.username ?? ''}
                onChange={(e) => setEntries((s) => ({ ...s, username: e.target.value }))}
              />
            </div>
            <div className="sign-row">
              <input
                className="sign-entry"
                type="password"
                autoComplete="off"
                placeholder="Please enter password"
                value={entries.password ?? ''}
                onChange={(e) => setEntries((s) => ({ ...s, password: e.target.value }))}
              />
            </div>
            {code && (
              <>
                <VerificationCode code={code} onRefresh={refreshCode} />
                <div className="sign-row">
                  <input
                    className="sign-entry"
                    type="text"
                    autoComplete="off"
                    placeholder="Please enter verification code"
                    value={codeText}
                    onChange={(e) => setCodeText(e.target.value)}
                  />
                </div>
              </>
            )}
            <div className="sign-button-row">
              <button className="sign-button" type="button" onClick={login}>
                Login
              </button>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
