export { commandBindings } from '../bindings';
export type * from '../bindings';
export {
  createChannel,
  installBridge,
  installShellBridge,
  invoke,
  listen,
  type Bridge,
  type BridgeChannel,
  type BridgeEvent,
} from './bridge';
