// The onboarding's template builder: three stages (name, folders and starter files, protection)
// beside a live tree of what a new project gets. While editing, a shield beside each item moves
// it into or out of Secure/; while previewing, "Customize template" starts an editable copy.
import { useState, type ReactNode } from "react";
import { Check, File, Folder, Plus, Shield, ShieldCheck, Trash2 } from "lucide-react";
import type { Template } from "../../api/records";
import {
  isProtectedPath,
  nextFileName,
  templateTree,
  toggleSecure,
  type TreeNode,
} from "./templateModel";

const STAGES = ["Name", "Folders & files", "Protect"] as const;

export interface TemplateBuilderProps {
  template: Template;
  editing: boolean;
  onChange: (template: Template) => void;
  onCustomize: (template: Template) => void;
}

/** The builder, started afresh (first stage, no error) whenever it shows another template. */
export function TemplateBuilder(props: TemplateBuilderProps) {
  return <BuilderStages key={props.template.id} {...props} />;
}

function BuilderStages({ template, editing, onChange, onCustomize }: TemplateBuilderProps) {
  const [stage, setStage] = useState(0);
  const [error, setError] = useState("");

  const edit = (next: Template) => {
    setError("");
    onChange(next);
  };
  const toggle = (path: string) => {
    const result = toggleSecure(template, path);
    if ("error" in result) setError(result.error);
    else edit(result.template);
  };
  const setFile = (index: number, change: Partial<Template["files"][number]>) =>
    edit({
      ...template,
      files: template.files.map((file, at) => (at === index ? { ...file, ...change } : file)),
    });

  return (
    <div className="template-builder">
      <div className="template-builder-main">
        {editing ? (
          <>
            <h4>Template builder</h4>
            <nav className="template-stages" aria-label="Template creation steps">
              {STAGES.map((name, index) => (
                <button
                  key={name}
                  type="button"
                  aria-current={stage === index ? "step" : undefined}
                  onClick={() => setStage(index)}
                >
                  <span className="template-stage-number">
                    {index < stage ? <Check size={12} aria-hidden /> : index + 1}
                  </span>
                  {name}
                </button>
              ))}
            </nav>
            {stage === 0 && (
              <div className="template-stage">
                <label className="onboarding-field">
                  <span>Template name</span>
                  <input
                    required
                    maxLength={200}
                    value={template.name}
                    placeholder="e.g. Client website"
                    onChange={(event) => edit({ ...template, name: event.target.value })}
                  />
                </label>
                <p className="onboarding-help">
                  Choose a name you’ll recognize when creating a project. Starter files can use{" "}
                  <code>{"{{name}}"}</code> and <code>{"{{client}}"}</code>; the app fills them in
                  for each new project.
                </p>
                <button type="button" className="button" onClick={() => setStage(1)}>
                  Add folders &amp; files
                </button>
              </div>
            )}
            {stage === 1 && (
              <div className="template-stage">
                <label className="onboarding-field">
                  <span>Folders</span>
                  <textarea
                    rows={5}
                    spellCheck={false}
                    value={template.directories.join("\n")}
                    placeholder={"Docs\nApp\nDesign/Assets"}
                    onChange={(event) =>
                      edit({ ...template, directories: event.target.value.split("\n") })
                    }
                  />
                </label>
                <p className="onboarding-help">
                  One relative folder per line. Use / to nest folders. The preview updates as you
                  type.
                </p>
                <div className="onboarding-row">
                  <span className="onboarding-label">Starter files</span>
                  <button
                    type="button"
                    className="button"
                    onClick={() =>
                      edit({
                        ...template,
                        files: [
                          ...template.files,
                          { path: nextFileName(template.files.length), content: "" },
                        ],
                      })
                    }
                  >
                    <Plus size={14} aria-hidden /> Add file
                  </button>
                </div>
                {template.files.map((file, index) => (
                  <div key={index} className="template-file">
                    <div className="onboarding-inline">
                      <label className="onboarding-field">
                        <span>File path</span>
                        <input
                          aria-label={`Starter file ${index + 1} path`}
                          value={file.path}
                          spellCheck={false}
                          onChange={(event) => setFile(index, { path: event.target.value })}
                        />
                      </label>
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={`Remove starter file ${index + 1}`}
                        title={`Remove starter file ${index + 1}`}
                        onClick={() =>
                          edit({
                            ...template,
                            files: template.files.filter((_, at) => at !== index),
                          })
                        }
                      >
                        <Trash2 size={14} aria-hidden />
                      </button>
                    </div>
                    <label className="onboarding-field">
                      <span>Contents</span>
                      <textarea
                        rows={3}
                        aria-label={`Starter file ${index + 1} contents`}
                        value={file.content}
                        onChange={(event) => setFile(index, { content: event.target.value })}
                      />
                    </label>
                  </div>
                ))}
                <button type="button" className="button" onClick={() => setStage(2)}>
                  Choose protected items
                </button>
              </div>
            )}
            {stage === 2 && (
              <div className="template-stage template-protect">
                <ShieldCheck size={22} aria-hidden />
                <h5>Click a shield. Keep it private.</h5>
                <p>
                  Click <Shield size={12} aria-hidden /> beside any file or folder in the tree to
                  move it under <strong>Secure/</strong>. Click it again to move it out.
                </p>
                <p>
                  Files inside Secure are excluded from the app’s content index, inspector and AI
                  context by default. Approval is required for explicit AI inclusion.
                </p>
                <p className="onboarding-help">
                  This is an app privacy convention, not encryption or a lock on disk. External
                  tools and provider CLIs follow their own access rules.
                </p>
              </div>
            )}
          </>
        ) : (
          <>
            <h4>Starting structure</h4>
            <button type="button" className="button" onClick={() => onCustomize(template)}>
              Customize template
            </button>
          </>
        )}
        {error && (
          <p className="template-error" role="alert">
            {error}
          </p>
        )}
      </div>
      <TreePreview template={template} editing={editing} onToggle={toggle} />
    </div>
  );
}

function TreePreview({
  template,
  editing,
  onToggle,
}: {
  template: Template;
  editing: boolean;
  onToggle: (path: string) => void;
}) {
  const tree = templateTree(template);
  const rows = (nodes: TreeNode[], depth: number): ReactNode =>
    nodes.map((node) => {
      const secureItself = node.name.toLowerCase() === "secure";
      const protectedNode = isProtectedPath(node.path);
      const button = editing && !secureItself;
      const verb = protectedNode ? "Unsecure" : "Secure";
      return (
        <li key={node.path + (node.directory ? "/" : "")}>
          <div className="template-tree-row" style={{ paddingLeft: depth * 14 }}>
            {node.directory ? <Folder size={13} aria-hidden /> : <File size={13} aria-hidden />}
            <span className={protectedNode ? "template-tree-protected" : undefined}>
              {node.name}
            </span>
            {button ? (
              <button
                type="button"
                className={`template-shield${protectedNode ? " on" : ""}`}
                aria-label={`${verb} ${node.path}`}
                title={protectedNode ? "Move out of Secure" : "Move into Secure"}
                onClick={() => onToggle(node.path)}
              >
                <Shield size={12} aria-hidden />
              </button>
            ) : (
              protectedNode && (
                <ShieldCheck size={12} className="template-shield-mark" aria-hidden />
              )
            )}
          </div>
          {node.children.length > 0 && <ul>{rows(node.children, depth + 1)}</ul>}
        </li>
      );
    });
  return (
    <div className="template-preview">
      <p className="template-preview-label">
        LIVE PREVIEW <span>new-project/</span>
      </p>
      <p className="template-preview-root">
        <Folder size={13} aria-hidden /> My next project
      </p>
      {tree.length === 0 ? (
        <p className="onboarding-help">Add a folder or file to see it here.</p>
      ) : (
        <ul className="template-tree">{rows(tree, 1)}</ul>
      )}
    </div>
  );
}
