// Placeholder page until the interface lands: calls `ping` through the
// bridge and shows the answer.
const root = document.getElementById('root');
const status = document.createElement('p');
status.id = 'ping-answer';
status.textContent = 'calling ping...';
root.append(status);

const bridge = window.__QUORVANE__;
if (!bridge) {
  status.textContent = 'no bridge: this page runs outside the program';
} else {
  bridge.invoke('ping', {}).then(
    (answer) => {
      status.textContent = answer;
      document.body.dataset.ping = answer;
    },
    (error) => {
      status.textContent = 'ping failed: ' + (error instanceof Error ? error.message : String(error));
    },
  );
}
