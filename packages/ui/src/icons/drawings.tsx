// The drawings of the icon set, on a 24 × 24 grid. Strokes only: the frame (stroke width 1.5,
// round caps and joins, no fill) is set once by the Svg wrapper in icon.tsx.
import type { ReactElement } from "react";

// Every file icon is this page with a folded top-right corner plus its own glyph.
const PAGE = "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8Z M14 3v5h5";

function polar(cx: number, cy: number, r: number, turn: number): string {
  const a = turn * 2 * Math.PI - Math.PI / 2;
  return `${(cx + r * Math.cos(a)).toFixed(2)} ${(cy + r * Math.sin(a)).toFixed(2)}`;
}

// A gear: eight flat teeth around a ring.
function gearPath(): string {
  const teeth = 8;
  const parts: string[] = [];
  for (let i = 0; i < teeth; i += 1) {
    const t = i / teeth;
    const w = 1 / teeth;
    parts.push(
      polar(12, 12, 7, t - w * 0.5),
      polar(12, 12, 9.25, t - w * 0.22),
      polar(12, 12, 9.25, t + w * 0.22),
      polar(12, 12, 7, t + w * 0.5),
    );
  }
  return `M${parts.join(" L")}Z`;
}

function starPath(): string {
  const points: string[] = [];
  for (let i = 0; i < 10; i += 1) points.push(polar(12, 12.6, i % 2 === 0 ? 9 : 3.9, i / 10));
  return `M${points.join(" L")}Z`;
}

const GEAR = gearPath();
const STAR = starPath();
const EYE = "M2.5 12C4.5 8 8 5.5 12 5.5s7.5 2.5 9.5 6.5c-2 4-5.5 6.5-9.5 6.5S4.5 16 2.5 12Z";
const BELL = "M6 9.5a6 6 0 0 1 12 0c0 5 2 6.5 2 6.5H4s2-1.5 2-6.5 M10 19.5a2 2 0 0 0 4 0";
const SLASH = "M3.5 3.5l17 17";
const CHECK_MARK = "m8.5 12.2 2.4 2.4 4.6-4.9";

const p = (d: string) => <path d={d} />;
const page = (glyph: ReactElement | string) => (
  <>
    {p(PAGE)}
    {typeof glyph === "string" ? p(glyph) : glyph}
  </>
);

export const DRAWINGS = {
  home: p("M3.5 10.5 12 3.5l8.5 7 M5.5 9v10.5h13V9 M10 19.5V14h4v5.5"),
  mail: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      {p("m3.5 7 8.5 6 8.5-6")}
    </>
  ),
  mailOpen: p(
    "M3 10.2V19a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-8.8a1 1 0 0 0-.45-.83l-8-5.3a1 1 0 0 0-1.1 0l-8 5.3a1 1 0 0 0-.45.83Z m.5.3 8.5 5.5 8.5-5.5",
  ),
  cloud: p("M6.5 19h11a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.6 9.1 5 5 0 0 0 6.5 19Z"),
  folder: p("M3 7.5a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z"),
  folderOpen: p(
    "M3 17.5v-10a2 2 0 0 1 2-2h4l2 2.5h6a2 2 0 0 1 2 2v1 M3 17.5l2.4-5.8a1.5 1.5 0 0 1 1.4-.9H20a1 1 0 0 1 .95 1.32l-2.1 6.3a1.5 1.5 0 0 1-1.42 1.08H5a2 2 0 0 1-2-2Z",
  ),
  file: p(PAGE),
  fileText: page("M9 9h1.5 M9 13h6 M9 17h6"),
  fileSpreadsheet: page(
    <>
      <rect x="8.5" y="11.5" width="7" height="6" rx="0.5" />
      {p("M8.5 14.5h7 M12 11.5v6")}
    </>,
  ),
  filePresentation: page(
    <>
      <rect x="8.5" y="11" width="7" height="4.5" rx="0.5" />
      {p("M12 15.5V18 M10.5 18h3")}
    </>,
  ),
  filePdf: page("M10 18.5v-6.5h2a1.75 1.75 0 0 1 0 3.5h-2"),
  fileImage: page(
    <>
      <circle cx="10" cy="12" r="1.25" />
      {p("m8 18.5 2.5-2.5 2 2 1.5-1.5 2 2")}
    </>,
  ),
  fileVideo: page("M10.25 12.5v5l4-2.5Z"),
  fileAudio: page(
    <>
      <circle cx="10" cy="17" r="1.5" />
      {p("M11.5 17v-5.5l3-1v2")}
    </>,
  ),
  fileArchive: page(
    <>
      {p("M10 5h1 M10 7.5h1 M10 10h1 M10 12.5h1")}
      <rect x="9.25" y="14.5" width="2.5" height="3" rx="0.5" />
    </>,
  ),
  fileCode: page("m10 12.5-2 2 2 2 M14 12.5l2 2-2 2"),
  calendar: (
    <>
      <rect x="3.5" y="5" width="17" height="15.5" rx="2" />
      {p("M3.5 10h17 M8 3v4 M16 3v4")}
    </>
  ),
  checkCircle: (
    <>
      <circle cx="12" cy="12" r="9" />
      {p(CHECK_MARK)}
    </>
  ),
  checkSquare: (
    <>
      <rect x="3.5" y="3.5" width="17" height="17" rx="3" />
      {p(CHECK_MARK)}
    </>
  ),
  users: (
    <>
      <circle cx="9" cy="8" r="3.5" />
      {p("M2.5 20a6.5 6.5 0 0 1 13 0 M16 4.6a3.5 3.5 0 0 1 0 6.8 M18 14.2a6.5 6.5 0 0 1 3.5 5.8")}
    </>
  ),
  user: (
    <>
      <circle cx="12" cy="8" r="4" />
      {p("M4.5 20.5a7.5 7.5 0 0 1 15 0")}
    </>
  ),
  sparkles: p("M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6-1.6 4.9-1.6-4.9L3.5 10l4.9-1.6Z M18 14.5v5 M15.5 17h5"),
  settings: (
    <>
      {p(GEAR)}
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  help: (
    <>
      <circle cx="12" cy="12" r="9" />
      {p("M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6 M12 17h.01")}
    </>
  ),
  search: (
    <>
      <circle cx="11" cy="11" r="6.5" />
      {p("m20 20-4.4-4.4")}
    </>
  ),
  plus: p("M12 5v14 M5 12h14"),
  minus: p("M5 12h14"),
  chevronRight: p("m9.5 6 6 6-6 6"),
  chevronLeft: p("m14.5 6-6 6 6 6"),
  chevronDown: p("m6 9.5 6 6 6-6"),
  chevronUp: p("m6 14.5 6-6 6 6"),
  moreHorizontal: (
    <>
      <circle cx="6" cy="12" r="1" />
      <circle cx="12" cy="12" r="1" />
      <circle cx="18" cy="12" r="1" />
    </>
  ),
  moreVertical: (
    <>
      <circle cx="12" cy="6" r="1" />
      <circle cx="12" cy="12" r="1" />
      <circle cx="12" cy="18" r="1" />
    </>
  ),
  star: p(STAR),
  // The one drawing with a fill: a filled star says "marked".
  starFilled: <path d={STAR} fill="currentColor" />,
  trash: p(
    "M4 6.5h16 M9.5 6.5v-2a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2 M6 6.5l.9 12.6a2 2 0 0 0 2 1.9h6.2a2 2 0 0 0 2-1.9L18 6.5 M10 10.5v6 M14 10.5v6",
  ),
  archive: (
    <>
      <rect x="3" y="4" width="18" height="4.5" rx="1" />
      {p("M4.5 8.5V18a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V8.5 M10 12.5h4")}
    </>
  ),
  send: p("M21 3 10.5 13.5 M21 3l-6.5 18-4-7.5-7.5-4Z"),
  reply: p("M9.5 7l-5 5 5 5 M4.5 12h9a6 6 0 0 1 6 6v1"),
  replyAll: p("M7.5 7l-5 5 5 5 M12.5 7l-5 5 5 5 M7.5 12h7a6 6 0 0 1 6 6v1"),
  forward: p("m14.5 7 5 5-5 5 M19.5 12h-9a6 6 0 0 0-6 6v1"),
  paperclip: p("m20 11.5-7.9 7.9a5 5 0 0 1-7.1-7.1l8.3-8.3a3.3 3.3 0 0 1 4.7 4.7l-8.3 8.3a1.6 1.6 0 0 1-2.3-2.3l7.6-7.6"),
  download: p("M12 4v11 M7.5 10.5 12 15l4.5-4.5 M4.5 19.5h15"),
  upload: p("M12 15V4 M7.5 8.5 12 4l4.5 4.5 M4.5 19.5h15"),
  share: (
    <>
      <circle cx="18" cy="5.5" r="2.5" />
      <circle cx="6" cy="12" r="2.5" />
      <circle cx="18" cy="18.5" r="2.5" />
      {p("m8.2 10.8 7.6-4.1 M8.2 13.2l7.6 4.1")}
    </>
  ),
  link: p(
    "M10 13.5a4 4 0 0 0 6 .4l2.8-2.8a4 4 0 0 0-5.7-5.7l-1.3 1.3 M14 10.5a4 4 0 0 0-6-.4l-2.8 2.8a4 4 0 0 0 5.7 5.7l1.3-1.3",
  ),
  lock: (
    <>
      <rect x="4.5" y="10.5" width="15" height="10" rx="2" />
      {p("M8 10.5v-3a4 4 0 0 1 8 0v3")}
    </>
  ),
  eye: (
    <>
      {p(EYE)}
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  eyeOff: (
    <>
      {p(EYE)}
      <circle cx="12" cy="12" r="3" />
      {p(SLASH)}
    </>
  ),
  edit: p("M16.5 3.9a2 2 0 0 1 2.8 0l.8.8a2 2 0 0 1 0 2.8L8.5 19 4 20l1-4.5Z M14.5 6l3.5 3.5"),
  copy: (
    <>
      <rect x="8.5" y="8.5" width="12" height="12" rx="2" />
      {p("M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3")}
    </>
  ),
  move: p("M12 3v18 M3 12h18 M6 9l-3 3 3 3 M18 9l3 3-3 3 M9 6l3-3 3 3 M9 18l3 3 3-3"),
  refresh: p("M20 12a8 8 0 0 1-14.3 4.9 M4 12a8 8 0 0 1 14.3-4.9 M18.5 3.5v4h-4 M5.5 20.5v-4h4"),
  x: p("M6 6l12 12 M18 6 6 18"),
  check: p("m5 12.5 4.5 4.5L19 7.5"),
  alertTriangle: p("M10.3 4.2 2.8 17.5a2 2 0 0 0 1.7 3h15a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0Z M12 9.5v4 M12 17h.01"),
  alertCircle: (
    <>
      <circle cx="12" cy="12" r="9" />
      {p("M12 7.5v5 M12 16.5h.01")}
    </>
  ),
  info: (
    <>
      <circle cx="12" cy="12" r="9" />
      {p("M12 11v5.5 M12 7.5h.01")}
    </>
  ),
  clock: (
    <>
      <circle cx="12" cy="12" r="9" />
      {p("M12 7v5l3 2")}
    </>
  ),
  bell: p(BELL),
  bellOff: p(`${BELL} ${SLASH}`),
  filter: p("M3.5 5h17L14 12.5v6l-4 2v-8Z"),
  sortAsc: p("M4 7h7 M4 12h10 M4 17h13 M18.5 10V4 M16 6.5 18.5 4 21 6.5"),
  grid: (
    <>
      <rect x="4" y="4" width="6.5" height="6.5" rx="1.5" />
      <rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5" />
      <rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5" />
      <rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5" />
    </>
  ),
  list: p("M8.5 6.5h12 M8.5 12h12 M8.5 17.5h12 M4 6.5h.01 M4 12h.01 M4 17.5h.01"),
  panelLeft: (
    <>
      <rect x="3.5" y="4" width="17" height="16" rx="2" />
      {p("M9.5 4v16")}
    </>
  ),
  panelLeftClose: (
    <>
      <rect x="3.5" y="4" width="17" height="16" rx="2" />
      {p("M9.5 4v16 M16 9.5l-2.5 2.5 2.5 2.5")}
    </>
  ),
  maximize: <rect x="5" y="5" width="14" height="14" rx="1.5" />,
  minimize: p("M6 12h12"),
  close: p("M7 7l10 10 M17 7 7 17"),
  sun: (
    <>
      <circle cx="12" cy="12" r="4" />
      {p(
        "M12 2.5v2 M12 19.5v2 M2.5 12h2 M19.5 12h2 M5.3 5.3l1.4 1.4 M17.3 17.3l1.4 1.4 M5.3 18.7l1.4-1.4 M17.3 6.7l1.4-1.4",
      )}
    </>
  ),
  moon: p("M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5Z"),
  monitor: (
    <>
      <rect x="3" y="4" width="18" height="12.5" rx="2" />
      {p("M8.5 20.5h7 M12 16.5v4")}
    </>
  ),
  logOut: p("M9.5 20.5H6a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h3.5 M16 16.5l4.5-4.5L16 7.5 M20.5 12h-11"),
  shield: p("M12 21s7.5-3.5 7.5-9.5v-6L12 3 4.5 5.5v6C4.5 17.5 12 21 12 21Z"),
  database: (
    <>
      <ellipse cx="12" cy="5.5" rx="7.5" ry="2.5" />
      {p(
        "M4.5 5.5v13c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5v-13 M4.5 12c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5",
      )}
    </>
  ),
  wifiOff: p(
    "M3.5 3.5l17 17 M8.5 16a5 5 0 0 1 6.2-.5 M5 12.5a10 10 0 0 1 3.6-2.2 M12.3 9.5a10 10 0 0 1 6.7 3 M2 9a15 15 0 0 1 3.4-2.4 M10 5.1A15 15 0 0 1 22 9 M12 20h.01",
  ),
  inbox: p(
    "M3.5 13.5h5l1.5 2.5h4l1.5-2.5h5 M5.6 5.7 3.5 13.5V18a2 2 0 0 0 2 2h13a2 2 0 0 0 2-2v-4.5l-2.1-7.8a2 2 0 0 0-1.9-1.4h-9a2 2 0 0 0-1.9 1.4Z",
  ),
  drafts: p(
    "M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h4 M13 3v5h6 M13 3l6 5v2 M13.5 21v-2.2l5-5a1.56 1.56 0 0 1 2.2 2.2l-5 5Z",
  ),
  tag: p(
    "M3.5 12.1V4.5a1 1 0 0 1 1-1h7.6a1 1 0 0 1 .7.3l8 8a1.5 1.5 0 0 1 0 2.1l-6.5 6.5a1.5 1.5 0 0 1-2.1 0l-8-8a1 1 0 0 1-.3-.7Z M8 8h.01",
  ),
  mapPin: (
    <>
      {p("M12 21s-6.5-5.5-6.5-11a6.5 6.5 0 0 1 13 0c0 5.5-6.5 11-6.5 11Z")}
      <circle cx="12" cy="10" r="2.5" />
    </>
  ),
  phone: (
    <>
      <rect x="6.5" y="2.5" width="11" height="19" rx="2" />
      {p("M11 18.5h2")}
    </>
  ),
  building: (
    <>
      <rect x="4.5" y="3" width="15" height="18" rx="1.5" />
      {p("M9.5 21v-4h5v4 M8.5 7h1 M14.5 7h1 M8.5 10.5h1 M14.5 10.5h1 M8.5 14h1 M14.5 14h1")}
    </>
  ),
  briefcase: (
    <>
      <rect x="3" y="7" width="18" height="13" rx="2" />
      {p("M8.5 7V5A1.5 1.5 0 0 1 10 3.5h4A1.5 1.5 0 0 1 15.5 5v2 M3 12.5h18")}
    </>
  ),
  externalLink: p(
    "M14 4h6v6 M20 4l-9 9 M18 14v4.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10",
  ),
  arrowRight: p("M4.5 12h15 M13.5 6l6 6-6 6"),
  arrowLeft: p("M19.5 12h-15 M10.5 6l-6 6 6 6"),
  loader: p(
    "M12 3v3 M12 18v3 M5.6 5.6l2.1 2.1 M16.3 16.3l2.1 2.1 M3 12h3 M18 12h3 M5.6 18.4l2.1-2.1 M16.3 7.7l2.1-2.1",
  ),
} satisfies Record<string, ReactElement>;

export type IconName = keyof typeof DRAWINGS;
