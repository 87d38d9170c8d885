// The toast library, loaded after the first screen: its code, and the styles
// it adds to the document as it loads, wait for the first toast or the
// toaster's mount. Toasts made before the toaster subscribes are replayed
// to it by the library.
type ToastLibrary = typeof import('sonner');
export type Toast = ToastLibrary['toast'];

let library: Promise<ToastLibrary> | null = null;

/** The library, loaded once; a failed load is tried again by the next call. */
export function toastLibrary(): Promise<ToastLibrary> {
  library ??= import('sonner').catch((error: unknown) => {
    library = null;
    throw error;
  });
  return library;
}

/** Runs `show` with the library's `toast`, in call order, once it is loaded. */
export function withToast(show: (toast: Toast) => void): void {
  toastLibrary().then(
    ({ toast }) => show(toast),
    (error: unknown) => console.error('[notifications] the toast library did not load:', error),
  );
}
