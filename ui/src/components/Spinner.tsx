// The spinning ring shown while something loads; it stands still for users who prefer reduced
// motion (see the stylesheet).

export function Spinner({ size = 25, label }: { size?: number; label?: string }) {
  return (
    <span
      className="spinner"
      style={{ width: size, height: size }}
      aria-hidden={label === undefined ? true : undefined}
      aria-label={label}
      role={label === undefined ? undefined : "img"}
    />
  );
}
