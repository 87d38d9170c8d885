// The dialog through which a project is added: choose how, fill in the form,
// then review what the new folder needs set up.
import { focusTerminalOfFocusedPaneSoon } from '../app/global-keys';
import { ModalDialog } from '../dialog/ModalDialog';
import { useSidebarStore } from '../sidebar/sidebar-store';
import { CloneProjectForm, CreateProjectForm, OpenProjectForm } from './ProjectForms';
import { stepTitle, useProjectWizardStore, type WizardMode } from './project-wizard-store';
import { SetupReview } from './SetupReview';

export const kWizardModes: { id: WizardMode; label: string; description: string }[] = [
  { id: 'create', label: 'Create a new project', description: 'Create a new empty folder for your project' },
  {
    id: 'open',
    label: 'Select a project from a folder',
    description: 'Open an existing folder already on your machine',
  },
  { id: 'clone', label: 'Clone Repository', description: 'Clone a remote Git repository' },
];

function ChooseMode() {
  const mode = useProjectWizardStore((s) => s.mode);
  const first = useSidebarStore((s) => s.projects.length === 0);
  const choose = (id: WizardMode) => {
    const wizard = useProjectWizardStore.getState();
    wizard.setMode(id);
    wizard.nextStep();
  };
  return (
    <div>
      <p className="mb-3">
        {first ? 'Choose how you want to add your first project.' : 'Choose how you want to add a project.'}
      </p>
      <div className="flex flex-col gap-2">
        {kWizardModes.map((m) => (
          <button
            key={m.id}
            type="button"
            onClick={() => choose(m.id)}
            className={`rounded border px-4 py-3 text-left ${m.id === mode ? 'border-[var(--primary)] bg-[var(--accent)]' : 'border-[var(--border)]'}`}
          >
            <span className="block font-medium">{m.label}</span>
            <span className="block text-xs text-[var(--muted-foreground)]">{m.description}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function AddProjectWizard() {
  const isOpen = useProjectWizardStore((s) => s.isOpen);
  const step = useProjectWizardStore((s) => s.step);
  const mode = useProjectWizardStore((s) => s.mode);
  const createdPath = useProjectWizardStore((s) => s.formData['createdProjectPath']);
  const { prevStep } = useProjectWizardStore.getState();
  // Once the project is added its pane's terminal is where the user types next.
  const closeWizard = () => {
    const added = useProjectWizardStore.getState().step === 2;
    useProjectWizardStore.getState().closeWizard();
    if (added) focusTerminalOfFocusedPaneSoon();
  };

  let body = null;
  if (step === 0) body = <ChooseMode />;
  else if (step === 1 && mode === 'create') body = <CreateProjectForm onBack={prevStep} />;
  else if (step === 1 && mode === 'open') body = <OpenProjectForm onBack={prevStep} />;
  else if (step === 1 && mode === 'clone') body = <CloneProjectForm onBack={prevStep} />;
  else if (step === 2) body = <SetupReview key={createdPath} path={createdPath} onDone={closeWizard} />;

  return (
    <ModalDialog open={isOpen} onClose={closeWizard} labelledBy="project-wizard-title" className="w-[480px]">
      <div className="mb-4 flex items-center gap-2">
        {step === 1 && (
          <button type="button" aria-label="Go back" onClick={prevStep}>
            ←
          </button>
        )}
        <h2 id="project-wizard-title" className="flex-1 text-base font-semibold">
          {stepTitle(step)}
        </h2>
        <button type="button" aria-label="Close" onClick={closeWizard}>
          ✕
        </button>
      </div>
      {body}
    </ModalDialog>
  );
}
