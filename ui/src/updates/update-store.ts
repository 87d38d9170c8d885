// The update on offer and whether its dialog is open.
import { create } from 'zustand';
import type { UpdateInfo } from '../bridge';

export interface UpdateState {
  pending: UpdateInfo | null;
  modalOpen: boolean;
  setPending(info: UpdateInfo | null): void;
  openModal(): void;
  closeModal(): void;
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  pending: null,
  modalOpen: false,
  setPending: (info) => set({ pending: info, modalOpen: info !== null }),
  openModal: () => set({ modalOpen: true }),
  closeModal: () => set({ modalOpen: false }),
}));
