import { useEffect, useState } from 'react';
import { commandBindings } from '../bridge';

// Until the frame lands: calls `ping` through the bridge and shows the answer.
export function App() {
  const [answer, setAnswer] = useState('calling ping...');
  useEffect(() => {
    commandBindings.ping().then(
      (pong) => {
        setAnswer(pong);
        document.body.dataset.ping = pong;
      },
      (error: unknown) =>
        setAnswer('ping failed: ' + (error instanceof Error ? error.message : String(error))),
    );
  }, []);
  return <p id="ping-answer">{answer}</p>;
}
