import { installBridge } from '../bridge';
import { FakeBridge } from './fakeBridge';

/** A fresh fake bridge installed as the interface's bridge. */
export function installFakeBridge(): FakeBridge {
  const bridge = new FakeBridge();
  installBridge(bridge);
  return bridge;
}
