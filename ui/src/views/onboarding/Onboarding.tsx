// The first-run dialog "Set up your workspace": four steps (sources, AI provider, default
// template, the inspector) that each save when the user continues. One runner runs one step
// action at a time; finishing, skipping or dismissing records that onboarding is completed.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  ArrowRight,
  Check,
  FolderPlus,
  HardDrive,
  Loader2,
  ScanLine,
  ShieldCheck,
  Sparkles,
} from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { LibrarySnapshot } from "../../api/records";
import { Logo } from "../../components/Logo";
import { Modal } from "../../components/Modal";
import { AiStep } from "./AiStep";
import { InspectorStep } from "./InspectorStep";
import { STEPS } from "./onboardingModel";
import { SourcesStep } from "./SourcesStep";
import { stepFormId, type StepProps } from "./StepFrame";
import { TemplateStep } from "./TemplateStep";
import "../../styles/onboarding.css";

export interface OnboardingProps {
  data: LibrarySnapshot;
  onRefresh: () => Promise<void>;
  onClose: () => void;
}

const ICONS: ReactNode[] = [
  <HardDrive key="0" size={16} aria-hidden />,
  <Sparkles key="1" size={16} aria-hidden />,
  <FolderPlus key="2" size={16} aria-hidden />,
  <ScanLine key="3" size={16} aria-hidden />,
];
const STEP_VIEWS = [SourcesStep, AiStep, TemplateStep, InspectorStep];
const LAST = STEPS.length - 1;

export default function Onboarding({ data, onRefresh, onClose }: OnboardingProps) {
  const [step, setStep] = useState(0);
  const [furthest, setFurthest] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [finishing, setFinishing] = useState(false);
  const running = useRef(false);
  const content = useRef<HTMLDivElement>(null);

  const run = useCallback(async (action: () => Promise<void>): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setError("");
    try {
      await action();
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  const goTo = useCallback((next: number) => {
    setStep(next);
    setFurthest((current) => Math.max(current, next));
    setError("");
  }, []);

  // Each step change starts at the top of the content with the step's heading focused.
  useEffect(() => {
    const area = content.current;
    if (!area) return;
    area.scrollTop = 0;
    area
      .querySelector<HTMLElement>(`[data-step="${step}"] [data-step-heading]`)
      ?.focus({ preventScroll: true });
  }, [step]);

  const finish = useCallback(async () => {
    if (running.current) return;
    setFinishing(true);
    const done = await run(async () => {
      const fresh = await call("bootstrap");
      await call("save_settings", { settings: { ...fresh.settings, onboardingCompleted: true } });
      await onRefresh();
    });
    setFinishing(false);
    if (done) onClose();
  }, [run, onRefresh, onClose]);

  const stepProps = (index: number): StepProps => ({
    data,
    busy,
    run,
    onRefresh,
    onDone: index === LAST ? () => void finish() : () => goTo(index + 1),
  });

  const counter = String(step + 1).padStart(2, "0");
  return (
    <Modal
      title="Set up your workspace"
      className="onboarding"
      hideCloseButton
      onClose={() => void finish()}
    >
      <div className="onboarding-layout">
        <aside className="onboarding-side">
          <div className="onboarding-brand">
            <Logo size={28} />
            <strong>Quillet</strong>
          </div>
          <p className="onboarding-tagline">MAKE ROOM FOR GOOD WORK</p>
          <p className="onboarding-motto">
            Your workspace.
            <br />
            Your way.
          </p>
          <p className="onboarding-motto-small">
            A few small steps.
            <br />
            Everything in its place.
          </p>
          <nav aria-label="Onboarding steps">
            <ol className="onboarding-steps">
              {STEPS.map((info, index) => (
                <li key={info.title}>
                  <button
                    type="button"
                    aria-current={index === step ? "step" : undefined}
                    disabled={busy || index > furthest}
                    onClick={() => goTo(index)}
                  >
                    <span className="onboarding-step-icon">
                      {index < step ? <Check size={16} aria-hidden /> : ICONS[index]}
                    </span>
                    <span>
                      <strong>{info.title}</strong>
                      <span>{info.detail}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ol>
          </nav>
          <p className="onboarding-local">
            <ShieldCheck size={15} aria-hidden />
            <span>
              Local by default.
              <br />
              Your projects stay on your drives.
            </span>
          </p>
        </aside>
        <div className="onboarding-main">
          <div className="onboarding-top">
            <span>
              GETTING STARTED {counter} / 0{STEPS.length}
            </span>
            <button
              type="button"
              className="text-button"
              disabled={busy}
              onClick={() => void finish()}
            >
              Skip setup
            </button>
          </div>
          <div
            className="onboarding-progress"
            role="progressbar"
            aria-label="Setup progress"
            aria-valuemin={0}
            aria-valuemax={STEPS.length}
            aria-valuenow={step + 1}
          >
            <span style={{ width: `${((step + 1) / STEPS.length) * 100}%` }} />
          </div>
          <div className="onboarding-content" ref={content}>
            {STEP_VIEWS.map((View, index) =>
              index <= furthest ? (
                <div key={index} data-step={index} hidden={index !== step}>
                  <View {...stepProps(index)} />
                </div>
              ) : null,
            )}
            {error && (
              <p className="onboarding-error" role="alert">
                {error}
              </p>
            )}
          </div>
          <footer className="onboarding-footer">
            <button
              type="button"
              className="button"
              disabled={busy || step === 0}
              onClick={() => goTo(step - 1)}
            >
              Back
            </button>
            <span className="onboarding-footnote">
              {step === LAST
                ? "You can revisit setup anytime in Settings."
                : "Each step saves when you continue."}
            </span>
            <button
              type="submit"
              form={stepFormId(step)}
              className="button primary onboarding-primary"
              disabled={busy}
            >
              {busy && <Loader2 size={14} className="spin" aria-hidden />}
              {finishing ? "Saving…" : step === LAST ? "Start working" : "Continue"}
              {!busy && <ArrowRight size={14} aria-hidden />}
            </button>
          </footer>
        </div>
      </div>
    </Modal>
  );
}
