// The position box at the top left: "lat,lng" and a jump icon.
import { useState, type CSSProperties } from 'react';
import { Input as TextEntry } from 'antd';

const boxStyle: CSSProperties = {
  position: 'absolute',
  left: '5%',
  top: '1%',
  width: '15vw',
  height: '5vh',
  zIndex: 999,
  background: '#fff',
  borderRadius: 10,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 6,
};

export default function Input({ onJump }: { onJump: (text: string) => void }) {
  const [text, setText] = useState('');
  const [hover, setHover] = useState(false);
  return (
    <div style={boxStyle} className="position-box">
      <TextEntry
        style={{ width: '80%' }}
        placeholder="lat,lng"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <img
        src={hover ? '/images/act_position.svg' : '/images/position.svg'}
        alt="position"
        style={{ height: 20, cursor: 'pointer' }}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        onClick={() => onJump(text)}
      />
    </div>
  );
}
