// Onboarding step 3: choosing the default template for new projects, or building one. A draft
// (new, or a copy of a template keeping its id) is saved by "Save template" or by Continue,
// which then stores the chosen template as the default.
import { useState } from "react";
import { Check, FolderPlus } from "lucide-react";
import { call } from "../../api/commands";
import type { Template } from "../../api/records";
import { StepFrame, type StepProps } from "./StepFrame";
import { TemplateBuilder } from "./TemplateBuilder";
import { cleanTemplate, starterTemplate, templateSummary } from "./templateModel";

function firstSelection(templates: Template[], defaultId: string | undefined): string {
  if (defaultId && templates.some((template) => template.id === defaultId)) return defaultId;
  return templates[0]?.id ?? "";
}

export function TemplateStep({ data, busy, run, onRefresh, onDone }: StepProps) {
  const [selected, setSelected] = useState(() =>
    firstSelection(data.templates, data.settings.defaultTemplateId),
  );
  const [draft, setDraft] = useState<Template | null>(null);
  const [saved, setSaved] = useState("");

  const saveDraft = async (current: Template): Promise<string> => {
    const stored = await call("save_template", { template: cleanTemplate(current) });
    setSelected(stored.id);
    setDraft(null);
    setSaved(
      `“${stored.name}” saved. Add another template, or continue to use this one by default.`,
    );
    return stored.id;
  };

  const submit = async () => {
    const ok = await run(async () => {
      const id = draft ? await saveDraft(draft) : selected;
      if (id === "") throw new Error("Choose a template or create one, or skip setup.");
      const fresh = await call("bootstrap");
      await call("save_settings", { settings: { ...fresh.settings, defaultTemplateId: id } });
      await onRefresh();
    });
    if (ok) onDone();
  };

  const shown = draft ?? data.templates.find((template) => template.id === selected);

  return (
    <StepFrame index={2} busy={busy} onSubmit={() => void submit()}>
      <div className="onboarding-templates">
        {data.templates.map((template) => (
          <button
            key={template.id}
            type="button"
            className="onboarding-template"
            aria-pressed={draft === null && template.id === selected}
            onClick={() => {
              setSelected(template.id);
              setDraft(null);
            }}
          >
            <strong>{template.name}</strong>
            <span>{templateSummary(template)}</span>
            {draft === null && template.id === selected && (
              <Check size={15} className="onboarding-check" aria-hidden />
            )}
          </button>
        ))}
        <button
          type="button"
          className="onboarding-template"
          onClick={() => {
            setSaved("");
            setDraft(starterTemplate(crypto.randomUUID()));
          }}
        >
          <FolderPlus size={16} aria-hidden />
          <strong>Create a template</strong>
          <span>Build your own starting structure</span>
        </button>
      </div>
      {shown && (
        <TemplateBuilder
          template={shown}
          editing={draft !== null}
          onChange={setDraft}
          onCustomize={(template) => {
            setSaved("");
            setDraft(structuredClone(template));
          }}
        />
      )}
      {draft && (
        <button
          type="button"
          className="button"
          onClick={() =>
            void run(async () => {
              await saveDraft(draft);
              await onRefresh();
            })
          }
        >
          Save template
        </button>
      )}
      {saved && !draft && (
        <p className="onboarding-success" role="status">
          {saved}
        </p>
      )}
      <p className="onboarding-note">
        Continue saves this as the default for new projects. Existing project files stay as they
        are.
      </p>
    </StepFrame>
  );
}
