// The desktop sidebar: the modules, their counters and the account menu. It shows an entry
// only for a module whose screen is in the module table.
import { useContext, useRef, useState, type ReactNode } from "react";
import type { ModuleId, NavigationTarget } from "@norvel/types";
import { Avatar, cn, Icon, IconButton, Menu, type IconName, type MenuEntry } from "@norvel/ui";
import { useNavigation } from "../app/navigation";
import { useAccelerator } from "../app/platform";
import { useCurrentIdentity } from "../app/current-user";
import { MailAccountsContext } from "../app/mail-accounts";
import { useMailFolders, useTasks } from "../app/queries";
import { useSession } from "../app/session";
import { useTheme } from "../app/theme";
import { SidebarItem, type SidebarCountTone } from "./SidebarItem";
import { useModuleTable } from "./modules";

interface Entry {
  readonly label: string;
  readonly icon: IconName;
  readonly module: ModuleId;
  readonly kind?: string;
  readonly shortcut?: string;
  readonly counter?: "mail" | "tasks";
}

const MAIN: readonly Entry[] = [
  { label: "Accueil", icon: "home", module: "home", shortcut: "mod+1" },
  { label: "Mail", icon: "mail", module: "mail", shortcut: "mod+2", counter: "mail" },
  { label: "Cloud", icon: "cloud", module: "cloud", shortcut: "mod+3" },
  { label: "Agenda", icon: "calendar", module: "calendar", shortcut: "mod+4" },
  { label: "Tâches", icon: "checkCircle", module: "tasks", shortcut: "mod+5", counter: "tasks" },
  { label: "Contacts", icon: "users", module: "contacts", shortcut: "mod+6" },
];

const TOOLS: readonly Entry[] = [
  { label: "Photos", icon: "fileImage", module: "photos" },
  { label: "Docs", icon: "fileText", module: "docs", kind: "docs" },
  { label: "Sheet", icon: "fileSpreadsheet", module: "docs", kind: "sheet" },
  { label: "Slide", icon: "filePresentation", module: "docs", kind: "slide" },
  { label: "PDF", icon: "filePdf", module: "docs", kind: "pdf" },
];

const AI: readonly Entry[] = [{ label: "NorvelIA", icon: "sparkles", module: "ai" }];

function targetOf(entry: Entry): NavigationTarget {
  return entry.kind ? { module: entry.module, params: { kind: entry.kind } } : { module: entry.module };
}

/** The end of today, local time: a task due any time today counts. */
export function endOfToday(now: Date = new Date()): number {
  const end = new Date(now);
  end.setHours(23, 59, 59, 999);
  return end.getTime();
}

function TasksDue({ children }: { children: (count: number) => ReactNode }) {
  const tasks = useTasks({ status: "open", limit: 200 });
  const limit = endOfToday();
  const count = (tasks.data?.items ?? []).filter((t) => t.dueAt !== null && Date.parse(t.dueAt) <= limit).length;
  return children(count);
}

function InboxUnread({ children }: { children: (count: number) => ReactNode }) {
  const folders = useMailFolders();
  return children(folders.data?.find((f) => f.kind === "inbox")?.unreadCount ?? 0);
}

function WithCount({ counter, children }: { counter: Entry["counter"]; children: (count: number) => ReactNode }) {
  // The mailboxes are the mail side's: without their provider there is nothing to count yet.
  const mailboxes = useContext(MailAccountsContext);
  if (counter === "tasks") return <TasksDue>{children}</TasksDue>;
  if (counter === "mail" && mailboxes) return <InboxUnread>{children}</InboxUnread>;
  return children(0);
}

function AccelItem({ entry, active, collapsed, onSelect }: { entry: Entry; active: boolean; collapsed: boolean; onSelect: () => void }) {
  const shortcut = useAccelerator(entry.shortcut ?? "");
  const tone: SidebarCountTone = entry.counter === "tasks" ? "danger" : "accent";
  return (
    <WithCount counter={entry.counter}>
      {(count) => (
        <SidebarItem
          label={entry.label}
          icon={entry.icon}
          active={active}
          collapsed={collapsed}
          count={count}
          countTone={tone}
          onSelect={onSelect}
          {...(entry.shortcut ? { shortcut } : {})}
        />
      )}
    </WithCount>
  );
}

function Group({ title, entries, collapsed }: { title?: string; entries: readonly Entry[]; collapsed: boolean }) {
  const table = useModuleTable();
  const current = useNavigation((s) => s.current);
  const navigate = useNavigation((s) => s.navigate);
  const offered = entries.filter((e) => table[e.module] !== undefined);
  if (offered.length === 0) return null;
  return (
    <div className="flex flex-col gap-0.5" role="group" aria-label={title}>
      {title !== undefined &&
        (collapsed ? (
          <hr aria-hidden className="mx-3 my-2 border-line" />
        ) : (
          <p className="mt-3 mb-1 px-2.5 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">{title}</p>
        ))}
      {offered.map((entry) => (
        <AccelItem
          key={entry.label}
          entry={entry}
          collapsed={collapsed}
          active={current.module === entry.module && (entry.kind === undefined || current.params?.kind === entry.kind)}
          onSelect={() => navigate(targetOf(entry))}
        />
      ))}
    </div>
  );
}

function AccountButton({ collapsed }: { collapsed: boolean }) {
  const identity = useCurrentIdentity();
  const { signOut } = useSession();
  const { resolved, setPreference } = useTheme();
  const navigate = useNavigation((s) => s.navigate);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const name = identity.displayName || identity.email;
  const entries: MenuEntry[] = [
    { id: "account", label: "Profil et compte", icon: "user", onSelect: () => navigate({ module: "settings", params: { section: "account" } }) },
    {
      id: "theme",
      label: resolved === "dark" ? "Thème clair" : "Thème sombre",
      icon: resolved === "dark" ? "sun" : "moon",
      onSelect: () => setPreference(resolved === "dark" ? "light" : "dark"),
    },
    { separator: true, id: "sep" },
    // Through the session, never the auth service alone: the screen would stay on the account.
    { id: "signout", label: "Se déconnecter", icon: "logOut", destructive: true, onSelect: () => void signOut() },
  ];
  return (
    <>
      <button
        ref={anchor}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={collapsed ? `Compte de ${name}` : undefined}
        onClick={() => setOpen((o) => !o)}
        className={cn("flex w-full items-center gap-2.5 rounded-md p-1.5 text-left hover:bg-surface-hover", collapsed && "justify-center")}
      >
        <Avatar name={name} size="sm" decorative={!collapsed} />
        {!collapsed && (
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-medium text-ink">{name}</span>
            <span className="block truncate text-xs text-ink-subtle">{identity.email}</span>
          </span>
        )}
      </button>
      {/* Inside the navigation it belongs to, not after every landmark of the page. */}
      <Menu
        open={open}
        onOpenChange={setOpen}
        anchor={anchor.current}
        container={anchor.current?.closest("nav")}
        entries={entries}
        label="Compte"
        placement="top"
      />
    </>
  );
}

export function Sidebar() {
  const collapsed = useNavigation((s) => s.sidebarCollapsed);
  const toggle = useNavigation((s) => s.toggleSidebar);
  const table = useModuleTable();
  const current = useNavigation((s) => s.current.module);
  const navigate = useNavigation((s) => s.navigate);
  const accelerator = useAccelerator("mod+B");
  const foldLabel = collapsed ? "Déplier la barre latérale" : "Replier la barre latérale";
  return (
    <nav
      aria-label="Navigation principale"
      className={cn(
        "flex shrink-0 flex-col border-r border-line bg-surface-sunken px-2 py-2 transition-[width] duration-(--duration-normal) ease-(--ease-out-quint)",
        collapsed ? "w-sidebar-collapsed" : "w-sidebar",
      )}
    >
      <div className={cn("mb-1 flex", collapsed ? "justify-center" : "justify-end")}>
        <IconButton
          label={foldLabel}
          icon={<Icon name={collapsed ? "panelLeft" : "panelLeftClose"} size={16} />}
          size="sm"
          tooltip={`${collapsed ? "Déplier" : "Replier"} — ${accelerator}`}
          tooltipPlacement="right"
          onClick={toggle}
        />
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        <Group entries={MAIN} collapsed={collapsed} />
        <Group title="Outils" entries={TOOLS} collapsed={collapsed} />
        <Group title="IA" entries={AI} collapsed={collapsed} />
      </div>
      <div className="mt-2 flex flex-col gap-0.5 border-t border-line pt-2">
        {table.settings !== undefined && (
          <>
            <SidebarItem label="Paramètres" icon="settings" collapsed={collapsed} active={current === "settings"} onSelect={() => navigate({ module: "settings" })} />
            {/* "Aide" opens a section of the settings and is never shown active. */}
            <SidebarItem label="Aide" icon="help" collapsed={collapsed} active={false} onSelect={() => navigate({ module: "settings", params: { section: "about" } })} />
          </>
        )}
        <AccountButton collapsed={collapsed} />
      </div>
    </nav>
  );
}
