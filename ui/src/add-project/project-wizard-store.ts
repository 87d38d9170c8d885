// The add-project wizard's state: open or not, the step, the chosen way of
// adding, and what the steps wrote.
import { create } from 'zustand';

export type WizardMode = 'create' | 'open' | 'clone';

export interface ProjectWizardState {
  isOpen: boolean;
  /** 0 choose a mode, 1 the mode's form, 2 review the setup. */
  step: number;
  mode: WizardMode | null;
  formData: Record<string, string>;
  openWizard(): void;
  closeWizard(): void;
  setStep(step: number): void;
  nextStep(): void;
  prevStep(): void;
  setMode(mode: WizardMode): void;
  setFormField(key: string, value: string): void;
  resetWizard(): void;
}

const initial = { isOpen: false, step: 0, mode: null, formData: {} };

export const useProjectWizardStore = create<ProjectWizardState>()((set) => ({
  ...initial,
  openWizard: () => set({ isOpen: true, step: 0, mode: null, formData: {} }),
  closeWizard: () => set({ isOpen: false }),
  setStep: (step) => set({ step }),
  nextStep: () => set((s) => ({ step: s.step + 1 })),
  prevStep: () => set((s) => ({ step: Math.max(0, s.step - 1) })),
  setMode: (mode) => set({ mode }),
  setFormField: (key, value) => set((s) => ({ formData: { ...s.formData, [key]: value } })),
  resetWizard: () => set({ ...initial }),
}));

export const kStepTitles = ['Create Project', 'Configure', 'Review setup'];

export function stepTitle(step: number): string {
  return kStepTitles[step] ?? 'Create Project';
}
