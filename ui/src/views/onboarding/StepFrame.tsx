// What every onboarding step shares: the runner's signature, the step's props, and its frame
// (eyebrow, focusable heading, introduction, and the form that the dialog's primary button
// submits).
import type { FormEvent, ReactNode } from "react";
import type { LibrarySnapshot } from "../../api/records";
import { STEPS } from "./onboardingModel";

/** Runs one step action at a time; false when refused or failed (the error line shows why). */
export type RunStep = (action: () => Promise<void>) => Promise<boolean>;

export interface StepProps {
  data: LibrarySnapshot;
  busy: boolean;
  run: RunStep;
  onRefresh: () => Promise<void>;
  /** Goes on after the step's Continue succeeded (finishes on the last step). */
  onDone: () => void;
}

export function stepFormId(index: number): string {
  return `onboarding-step-${index}`;
}

export function StepFrame({
  index,
  busy,
  onSubmit,
  children,
}: {
  index: number;
  busy: boolean;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const info = STEPS[index];
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form id={stepFormId(index)} className="onboarding-step" onSubmit={submit} noValidate>
      <p className="onboarding-eyebrow">{info?.eyebrow}</p>
      <h3 className="onboarding-heading" tabIndex={-1} data-step-heading>
        {info?.heading}
      </h3>
      <p className="onboarding-intro">{info?.introduction}</p>
      <fieldset className="onboarding-fields" disabled={busy}>
        {children}
      </fieldset>
    </form>
  );
}
