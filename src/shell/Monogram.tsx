// The product's mark in vector form: sharp from 16 px and identical whatever the system's fonts.
export function Monogram({ size = 20, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" role="img" aria-label="NorvelSuite" className={className}>
      <rect width="512" height="512" rx="112" className="fill-norvel-700" />
      <path d="M150 382V130h50l112 168V130h50v252h-50L200 214v168z" fill="#fff" />
    </svg>
  );
}
