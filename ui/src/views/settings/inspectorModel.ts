// The rules of the "Project inspector" section that do not depend on the page: which profile is
// shown, how a profile edit, a new profile and a removal change the inspector settings, and the
// entries of the profile select. Nothing here cleans the settings: the back end judges them.
import type { InspectorProfile, InspectorSettings } from "../../api/records";

export const MAX_PROFILES = 20;
export const MAX_ATTACHMENTS = 8;
export const PROFILE_NAME_LIMIT = 120;

/** The profile with the selected id, else the default profile, else the first one. */
export function shownProfile(
  inspector: InspectorSettings,
  selectedId: string,
): InspectorProfile | undefined {
  return (
    inspector.profiles.find((profile) => profile.id === selectedId) ??
    inspector.profiles.find((profile) => profile.id === inspector.defaultProfileId) ??
    inspector.profiles[0]
  );
}

/** The settings with the profile of this id changed; the others keep their values and order. */
export function editProfile(
  inspector: InspectorSettings,
  id: string,
  change: Partial<Omit<InspectorProfile, "id">>,
): InspectorSettings {
  return {
    ...inspector,
    profiles: inspector.profiles.map((profile) =>
      profile.id === id ? { ...profile, ...change } : profile,
    ),
  };
}

/** Settings and the profile to show after a change of the profile list. */
export interface ProfileChange {
  inspector: InspectorSettings;
  selectedId: string;
}

/** Appends "New profile" with a copy of the shown profile's prompt and shows it. */
export function addProfile(
  inspector: InspectorSettings,
  shown: InspectorProfile | undefined,
  id: string,
): ProfileChange {
  const profile = { id, name: "New profile", prompt: shown?.prompt ?? "", templates: [] };
  return {
    inspector: { ...inspector, profiles: [...inspector.profiles, profile] },
    selectedId: id,
  };
}

/**
 * Removes the profile of this id. When it was the default, the first remaining profile becomes
 * the default. The default is shown afterwards.
 */
export function removeProfile(inspector: InspectorSettings, id: string): ProfileChange {
  const profiles = inspector.profiles.filter((profile) => profile.id !== id);
  const defaultProfileId =
    inspector.defaultProfileId === id ? (profiles[0]?.id ?? "") : inspector.defaultProfileId;
  return { inspector: { ...inspector, profiles, defaultProfileId }, selectedId: defaultProfileId };
}

/** The entries of the profile select: every profile by name, the default one marked. */
export function profileOptions(inspector: InspectorSettings) {
  return inspector.profiles.map((profile) => ({
    value: profile.id,
    label: profile.id === inspector.defaultProfileId ? `${profile.name} (default)` : profile.name,
  }));
}
