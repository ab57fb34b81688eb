// The product logo: two panels side by side.

export function Logo({ size = 34 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 34 34" aria-hidden>
      <rect x="4" y="5" width="12" height="24" rx="3" fill="#0067f4" />
      <rect x="18" y="5" width="12" height="24" rx="3" fill="#f3f3f4" />
    </svg>
  );
}
