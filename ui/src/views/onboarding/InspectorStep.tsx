// Onboarding step 4: an introduction to the project inspector with a looping illustration of
// its scan, review and draft; its submit finishes the onboarding.
import { File, FileText, Folder, ScanLine, Sparkles } from "lucide-react";
import { StepFrame, type StepProps } from "./StepFrame";

function InspectorPreview() {
  return (
    <div
      className="inspector-preview"
      role="img"
      aria-label="Illustration: scan project files, review context, then draft PROJECT.md"
    >
      <div className="inspector-preview-project">
        <div className="inspector-preview-title">
          <Folder size={13} aria-hidden /> Website redesign
        </div>
        <div className="inspector-preview-tabs">
          <span className="on">Overview</span>
          <span className="inspector-preview-button">
            <ScanLine size={12} aria-hidden /> Project inspector
          </span>
        </div>
        <ul className="inspector-preview-files">
          <li>
            <Folder size={12} aria-hidden /> App
          </li>
          <li>
            <File size={12} aria-hidden /> package.json
          </li>
          <li>
            <File size={12} aria-hidden /> README.md
          </li>
          <li className="excluded">
            <Folder size={12} aria-hidden /> Secure <em>excluded</em>
          </li>
        </ul>
        <div className="inspector-preview-scanline" />
      </div>
      <div className="inspector-preview-draft">
        <p className="inspector-preview-label">
          <FileText size={12} aria-hidden /> PROJECT.md DRAFT
        </p>
        <strong>Website redesign</strong>
        <span className="inspector-preview-line" />
        <span className="inspector-preview-line" />
        <span className="inspector-preview-line" />
        <div className="inspector-preview-chips">
          <span>Purpose</span>
          <span>Structure</span>
          <span>Next steps</span>
        </div>
      </div>
      <div className="inspector-preview-status">
        <span>Scan locally</span>
        <span>Review context</span>
        <span>Generate draft</span>
      </div>
    </div>
  );
}

const POINTS = [
  [
    "Scan locally",
    "Collect a bounded snapshot of project files. Secure and excluded paths stay out by default.",
  ],
  [
    "Review what the model will see",
    "Check the context before sending it to your selected provider.",
  ],
  [
    "Review a draft, then approve saving",
    "AI drafts PROJECT.md. Saving requires your separate confirmation.",
  ],
] as const;

export function InspectorStep({ busy, onDone }: StepProps) {
  return (
    <StepFrame index={3} busy={busy} onSubmit={onDone}>
      <InspectorPreview />
      <div className="onboarding-callout">
        <strong>Look for Project inspector</strong>
        <p>
          Open a project → <strong>Overview</strong> → <strong>Project inspector</strong>. The{" "}
          <ScanLine size={13} aria-label="scan" /> icon opens it. Adjust prompts and exclusions in
          Settings → Project inspector.
        </p>
      </div>
      <ol className="onboarding-points">
        {POINTS.map(([title, text]) => (
          <li key={title}>
            <strong>{title}</strong>
            <span>{text}</span>
          </li>
        ))}
      </ol>
      <div className="onboarding-callout">
        <Sparkles size={14} aria-hidden />
        <strong>A guide, whenever you need one</strong>
        <p>
          Settings → How To &amp; Help covers the whole app, with illustrated setup instructions.
        </p>
      </div>
    </StepFrame>
  );
}
