// Every primitive and pattern of the kit on one page, in the theme and density chosen at the
// top. A development page: the browser tests drive it and screenshots are taken from it.
import { useRef, useState, type ReactNode } from "react";
import { appError } from "@norvel/types";
import {
  Avatar,
  Badge,
  Button,
  Checkbox,
  ComingSoon,
  ConfirmDialogProvider,
  ContextMenu,
  Dialog,
  dragRegionProps,
  EmptyState,
  ErrorState,
  Field,
  Icon,
  IconButton,
  iconNames,
  Input,
  Kbd,
  KeyValueList,
  LoadingState,
  Menu,
  noDragProps,
  PageHeader,
  Popover,
  Progress,
  RadioGroup,
  SearchInput,
  Section,
  SegmentedControl,
  Select,
  Separator,
  Skeleton,
  Spinner,
  SplitView,
  StatusDot,
  Switch,
  Tabs,
  Textarea,
  ToastProvider,
  Tooltip,
  cn,
  useConfirm,
  useToast,
  type MenuEntry,
} from "@norvel/ui";
import { BarreSelection, CLASSE_LIGNE_SELECTION, useSelectionMultiple } from "../src/lib/selection-multiple";

function Demo({ title, children, className, wide = false }: { title: string; children: ReactNode; className?: string; wide?: boolean }) {
  return (
    <Section title={title} variant="card" className={wide ? "lg:col-span-2" : undefined} contentClassName={cn("flex flex-wrap items-center gap-3", className)}>
      {children}
    </Section>
  );
}

function RootSwitches() {
  const root = document.documentElement;
  const [theme, setTheme] = useState(root.classList.contains("dark") ? "dark" : "light");
  const [density, setDensity] = useState(root.dataset.density === "compact" ? "compact" : "comfortable");
  return (
    <div {...noDragProps("flex items-center gap-3")}>
      <SegmentedControl
        label="Thème"
        size="sm"
        value={theme}
        onValueChange={(v) => {
          setTheme(v);
          root.classList.toggle("dark", v === "dark");
        }}
        options={[
          { value: "light", label: "Clair", icon: <Icon name="sun" size={14} /> },
          { value: "dark", label: "Sombre", icon: <Icon name="moon" size={14} /> },
        ]}
      />
      <SegmentedControl
        label="Densité"
        size="sm"
        value={density}
        onValueChange={(v) => {
          setDensity(v);
          root.dataset.density = v;
        }}
        options={[
          { value: "comfortable", label: "Confortable" },
          { value: "compact", label: "Compacte" },
        ]}
      />
    </div>
  );
}

const MENU: MenuEntry[] = [
  { id: "reply", label: "Répondre", icon: "reply", shortcut: "Ctrl+R" },
  { id: "forward", label: "Transférer", icon: "forward" },
  { id: "pin", label: "Épingler", checked: true },
  { separator: true },
  { id: "archive", label: "Archiver", icon: "archive", disabled: true, description: "Aucun dossier d’archives" },
  { id: "delete", label: "Supprimer", icon: "trash", destructive: true, shortcut: "Delete" },
];

function Overlays() {
  const [dialog, setDialog] = useState(false);
  const [menu, setMenu] = useState(false);
  const [popover, setPopover] = useState(false);
  const [dialogMenu, setDialogMenu] = useState(false);
  const [edgeMenu, setEdgeMenu] = useState(false);
  const menuBtn = useRef<HTMLButtonElement>(null);
  const popBtn = useRef<HTMLButtonElement>(null);
  const dialogMenuBtn = useRef<HTMLButtonElement>(null);
  const edgeBtn = useRef<HTMLButtonElement>(null);
  const confirm = useConfirm();
  const toast = useToast();
  const [answer, setAnswer] = useState("—");
  return (
    <Demo title="Surfaces flottantes">
      <Tooltip content="Actualiser la liste" shortcut="F5">
        <IconButton label="Actualiser" icon={<Icon name="refresh" />} variant="secondary" />
      </Tooltip>
      <Button ref={menuBtn} variant="secondary" iconRight={<Icon name="chevronDown" size={14} />} onClick={() => setMenu((o) => !o)}>
        Menu
      </Button>
      <Menu open={menu} onOpenChange={setMenu} anchor={menuBtn.current} entries={MENU} label="Actions du message" />
      <Button ref={popBtn} variant="secondary" onClick={() => setPopover((o) => !o)}>
        Popover
      </Button>
      <Popover open={popover} onOpenChange={setPopover} anchor={popBtn.current} aria-label="Filtrer" className="w-72 p-3">
        <div className="flex flex-col gap-3">
          <Field label="Expéditeur">{(c) => <Input {...c} placeholder="nom@exemple.fr" />}</Field>
          <Checkbox label="Non lus seulement" />
          <div className="flex justify-end gap-2">
            <Button variant="ghost" size="sm" onClick={() => setPopover(false)}>
              Annuler
            </Button>
            <Button size="sm" onClick={() => setPopover(false)}>
              Appliquer
            </Button>
          </div>
        </div>
      </Popover>
      <Button onClick={() => setDialog(true)}>Ouvrir un dialogue</Button>
      <Dialog
        open={dialog}
        onClose={() => setDialog(false)}
        title="Nouveau dossier"
        description="Le dossier est créé dans votre espace."
        actions={[
          <Button key="c" variant="secondary" onClick={() => setDialog(false)}>
            Annuler
          </Button>,
          <Button key="ok" onClick={() => setDialog(false)}>
            Créer
          </Button>,
        ]}
      >
        <div className="flex flex-col gap-3">
          <Field label="Nom du dossier" required>
            {(c) => <Input {...c} defaultValue="Factures 2026" />}
          </Field>
          <SearchInput placeholder="Rechercher un emplacement…" />
          <Button ref={dialogMenuBtn} variant="secondary" onClick={() => setDialogMenu((o) => !o)}>
            Options
          </Button>
          <Menu open={dialogMenu} onOpenChange={setDialogMenu} anchor={dialogMenuBtn.current} entries={MENU} label="Options" />
        </div>
      </Dialog>
      <Button
        variant="danger"
        onClick={async () => setAnswer((await confirm({ title: "Supprimer 3 messages ?", message: "Ils iront dans la corbeille.", destructive: true, confirmLabel: "Supprimer" })) ? "oui" : "non")}
      >
        Confirmation
      </Button>
      <output data-testid="confirm-answer" className="text-sm text-ink-muted">
        {answer}
      </output>
      <Button variant="subtle" onClick={() => toast.success("Message envoyé", "Une copie est dans « Envoyés ».")}>
        Toast
      </Button>
      <Button variant="subtle" onClick={() => toast.show({ title: "Envoi en cours", tone: "progress", duration: 0 })}>
        Toast en cours
      </Button>
      <Button variant="subtle" onClick={() => toast.error("Échec de l’envoi", "Le serveur a refusé le message.")}>
        Toast erreur
      </Button>
      <Button
        variant="subtle"
        onClick={() =>
          toast.error(
            "Notification de test impossible",
            "La notification n’a pas pu être affichée : aucun service de notifications n’est présent sur ce bureau (org.freedesktop.DBus.Error.ServiceUnknown).",
          )
        }
      >
        Toast détail long
      </Button>
      <ContextMenu entries={MENU} label="Menu contextuel">
        <div data-testid="context-zone" className="rounded-md border border-dashed border-line-strong px-4 py-2 text-sm text-ink-muted">
          Clic droit ici
        </div>
      </ContextMenu>
      <Button ref={edgeBtn} data-testid="edge-anchor" variant="ghost" size="sm" onClick={() => setEdgeMenu((o) => !o)}>
        Ancre mobile
      </Button>
      <Menu open={edgeMenu} onOpenChange={setEdgeMenu} anchor={edgeBtn.current} entries={MENU} label="Menu d’ancre" />
    </Demo>
  );
}

function Selection() {
  const ids = ["Réunion de lundi", "Facture EDF", "Photos des vacances", "Contrat signé"];
  const s = useSelectionMultiple<string>();
  const [ouvert, setOuvert] = useState<string | null>(null);
  return (
    <Demo title="Sélection multiple" className="block">
      <div className="overflow-hidden rounded-md border border-line">
        {s.actif ? (
          <BarreSelection nombre={s.selection.length} onQuitter={s.quitter} onSupprimer={s.quitter} onToutSelectionner={() => s.toutSelectionner(ids)} danger />
        ) : (
          <div className="flex h-12 items-center border-b border-line px-3 text-sm text-ink-muted">
            Appui long ou clic droit pour sélectionner{ouvert ? ` — ouvert : ${ouvert}` : ""}
          </div>
        )}
        {ids.map((id) => (
          <div
            key={id}
            {...s.gestes(id)}
            onClick={() => {
              if (!s.interceptClic(id)) setOuvert(id);
            }}
            className={cn(
              CLASSE_LIGNE_SELECTION,
              "flex h-(--norvel-row-height) cursor-pointer items-center gap-3 border-b border-line px-3 last:border-b-0 hover:bg-surface-hover",
              s.contient(id) && "bg-surface-selected",
            )}
          >
            {s.actif && <Checkbox readOnly checked={s.contient(id)} tabIndex={-1} aria-label={id} />}
            <span className="text-base">{id}</span>
          </div>
        ))}
      </div>
    </Demo>
  );
}

export function Gallery() {
  const [seg, setSeg] = useState("semaine");
  const [tab, setTab] = useState("recus");
  return (
    <ToastProvider>
      <ConfirmDialogProvider>
        <div className="flex min-h-full flex-col">
          <div {...dragRegionProps("flex h-titlebar shrink-0 items-center gap-3 border-b border-line bg-surface px-4")}>
            <Icon name="sparkles" className="text-accent" />
            <span className="font-display text-base font-semibold">Galerie du kit</span>
            <div className="ml-auto">
              <RootSwitches />
            </div>
          </div>
          <PageHeader
            title="Composants"
            subtitle="Primitives, motifs, icônes"
            icon="grid"
            actions={
              <>
                <Button variant="secondary" size="sm" iconLeft={<Icon name="upload" size={14} />}>
                  Importer
                </Button>
                <Button size="sm" iconLeft={<Icon name="plus" size={14} />}>
                  Nouveau
                </Button>
              </>
            }
            className="bg-surface"
          />
          <main className="grid gap-4 p-5 lg:grid-cols-2">
            <Demo title="Boutons">
              <Button>Principal</Button>
              <Button variant="secondary">Secondaire</Button>
              <Button variant="ghost">Discret</Button>
              <Button variant="subtle">Atténué</Button>
              <Button variant="danger" iconLeft={<Icon name="trash" size={14} />}>
                Supprimer
              </Button>
              <Button loading>Envoyer</Button>
              <Button disabled>Désactivé</Button>
              <Button size="sm">Petit</Button>
              <Button size="lg">Grand</Button>
              <IconButton label="Suivre" icon={<Icon name="star" />} tooltip />
              <IconButton label="Épinglé" icon={<Icon name="starFilled" />} active />
              <IconButton label="Plus d’actions" icon={<Icon name="moreHorizontal" />} size="sm" />
            </Demo>
            <Demo title="Badges, avatars, raccourcis">
              <Badge>Brouillon</Badge>
              <Badge variant="accent">Nouveau</Badge>
              <Badge variant="success" dot>
                En ligne
              </Badge>
              <Badge variant="warning">En attente</Badge>
              <Badge variant="danger">Échec</Badge>
              <Badge variant="info">Info</Badge>
              <Badge count={7} variant="accent" />
              <Badge count={150} variant="danger" />
              <Avatar name="Marie Dupont" size="xs" />
              <Avatar name="Jean-Luc Martin" size="sm" />
              <Avatar name="Léa Bernard" />
              <Avatar name="Atelier Norvel" size="lg" square badge={<StatusDot tone="success" label="Disponible" labelHidden />} />
              <Avatar name="Photo absente" src="data:image/png;base64,AAAA" />
              <Kbd keys="Ctrl+K" />
              <Kbd keys="Ctrl+Shift+Escape" showSeparator />
            </Demo>
            <Demo title="Champs" className="grid grid-cols-2 items-start">
              <Field label="Adresse électronique" description="Celle de votre compte." required>
                {(c) => <Input {...c} type="email" placeholder="nom@exemple.fr" prefix={<Icon name="mail" size={14} />} />}
              </Field>
              <Field label="Mot de passe" error="Le mot de passe est trop court.">
                {(c) => <Input {...c} type="password" invalid defaultValue="abc" />}
              </Field>
              <Field label="Dossier">
                {(c) => (
                  <Select
                    {...c}
                    placeholder="Choisir…"
                    options={[
                      { value: "inbox", label: "Boîte de réception" },
                      { value: "sent", label: "Envoyés" },
                    ]}
                  />
                )}
              </Field>
              <Field label="Recherche">{(c) => <SearchInput {...c} shortcut="Ctrl+K" />}</Field>
              <Field label="Message" className="col-span-2">
                {(c) => <Textarea {...c} rows={3} placeholder="Votre message…" suffix={<span className="text-xs">0 / 500</span>} />}
              </Field>
              <Input size="sm" placeholder="Petit champ" suffix={<span className="text-xs">Go</span>} />
              <SearchInput size="sm" loading defaultValue="factures" />
            </Demo>
            <Demo title="Choix" className="grid grid-cols-2 items-start">
              <div className="flex flex-col gap-2">
                <Checkbox label="Se souvenir de moi" defaultChecked />
                <Checkbox label="Sélection partielle" indeterminate />
                <Checkbox label="Désactivée" disabled description="Non modifiable ici." />
              </div>
              <RadioGroup
                label="Vue par défaut"
                defaultValue="liste"
                options={[
                  { value: "liste", label: "Liste" },
                  { value: "grille", label: "Grille", description: "Avec aperçus" },
                  { value: "aucune", label: "Aucune", disabled: true },
                ]}
              />
              <Switch label="Notifications" description="Sur le bureau" defaultChecked />
              <Switch label="Démarrer avec la session" reversed size="sm" />
              <SegmentedControl
                label="Période"
                value={seg}
                onValueChange={setSeg}
                options={[
                  { value: "jour", label: "Jour" },
                  { value: "semaine", label: "Semaine" },
                  { value: "mois", label: "Mois" },
                  { value: "annee", label: "Année", disabled: true },
                ]}
              />
              <Tabs
                label="Dossiers"
                value={tab}
                onValueChange={setTab}
                items={[
                  { value: "recus", label: "Reçus", badge: <Badge count={4} size="sm" variant="accent" /> },
                  { value: "envoyes", label: "Envoyés" },
                  { value: "corbeille", label: "Corbeille", disabled: true },
                ]}
                className="col-span-2"
              />
            </Demo>
            <Overlays />
            <Demo title="Progression et attente" className="grid grid-cols-1">
              <Progress value={64} label="Envoi du fichier" />
              <Progress value={100} tone="success" size="sm" label="Terminé" />
              <Progress label="Synchronisation" tone="accent" />
              <div className="flex items-center gap-3">
                <Spinner size="xs" />
                <Spinner size="sm" />
                <Spinner />
                <Spinner size="lg" />
                <StatusDot tone="success" label="Synchronisé" />
                <StatusDot tone="info" label="Envoi…" pulse />
                <StatusDot tone="danger" label="Hors ligne" />
              </div>
              <Separator label="ou" />
              <div className="flex items-center gap-3">
                <Skeleton shape="circle" />
                <Skeleton shape="text" lines={3} className="flex-1" />
              </div>
            </Demo>
            <Demo title="Liste de valeurs" className="block">
              <KeyValueList
                items={[
                  { label: "Adresse", value: "marie.dupont@exemple.fr" },
                  { label: "Téléphone", value: "06 12 34 56 78" },
                  { label: "Société", value: null },
                  { label: "Notes", value: "", hideWhenEmpty: true },
                ]}
              />
            </Demo>
            <Selection />
            <Demo title="États" className="grid grid-cols-2 items-stretch">
              <div className="h-64 rounded-md border border-line">
                <EmptyState compact title="Aucun message" description="Ce dossier est vide pour le moment." action={{ label: "Écrire", onClick: () => {}, icon: "edit" }} />
              </div>
              <div className="h-64 rounded-md border border-line">
                <ErrorState compact error={appError("network", "fetch failed")} onRetry={() => {}} />
              </div>
              <div className="h-64 overflow-hidden rounded-md border border-line">
                <LoadingState rows={4} />
              </div>
              <div className="h-64 overflow-hidden rounded-md border border-line">
                <LoadingState variant="page" rows={6} />
              </div>
              <div className="h-64 overflow-hidden rounded-md border border-line">
                <LoadingState variant="detail" rows={8} />
              </div>
              <div className="h-64 rounded-md border border-line">
                <ComingSoon compact module="Notes" explanation="Le serveur ne propose pas encore de notes partagées." requiredService="WebDAV" />
              </div>
            </Demo>
            <Demo title="Volets redimensionnables" className="block">
              <div data-testid="split" className="h-56 overflow-hidden rounded-md border border-line bg-surface">
                <SplitView
                  storageKey="galerie"
                  panes={[
                    { id: "dossiers", label: "Dossiers", initialWidth: 200, minWidth: 160, maxWidth: 320, content: <Pane icon="folder" text="Dossiers" /> },
                    { id: "liste", label: "Messages", initialWidth: 220, content: <Pane icon="mail" text="Messages" /> },
                    { id: "lecture", label: "Lecture", content: <Pane icon="mailOpen" text="Lecture" /> },
                  ]}
                />
              </div>
              <NarrowSplit />
            </Demo>
            <Demo title={`Icônes (${iconNames.length})`} className="grid grid-cols-[repeat(auto-fill,minmax(88px,1fr))] gap-2" wide>
              {iconNames.map((name) => (
                <div key={name} className="flex flex-col items-center gap-1.5 rounded-md p-2 text-ink hover:bg-surface-hover">
                  <Icon name={name} size={20} />
                  <span className="w-full truncate text-center text-2xs text-ink-muted">{name}</span>
                </div>
              ))}
            </Demo>
            <Demo title="Texte" className="block" wide>
              <p data-testid="plain-text">Un paragraphe d’écran ordinaire ne se sélectionne pas à la souris.</p>
              <p data-testid="selectable-text" className="selectable line-clamp-2-safe mt-2 text-ink-muted">
                Ce texte-ci se sélectionne, et il est coupé après deux lignes quand il devient trop long pour sa boîte : Lorem ipsum dolor sit amet,
                consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud
                exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.
              </p>
            </Demo>
          </main>
        </div>
      </ConfirmDialogProvider>
    </ToastProvider>
  );
}

// On a narrow window only one pane shows; the back bar walks to the previous one.
function NarrowSplit() {
  const [volet, setVolet] = useState(2);
  return (
    <div data-testid="split-narrow" className="mt-3 h-40 overflow-hidden rounded-md border border-line bg-surface">
      <SplitView
        storageKey="galerie-etroit"
        voletEtroit={volet}
        onRetourEtroit={volet > 0 ? () => setVolet(volet - 1) : undefined}
        panes={[
          { id: "dossiers", label: "Dossiers", initialWidth: 180, content: <Pane icon="folder" text="Dossiers (étroit)" /> },
          { id: "liste", label: "Messages", initialWidth: 180, content: <Pane icon="mail" text="Messages (étroit)" /> },
          { id: "lecture", label: "Lecture", content: <Pane icon="mailOpen" text="Lecture (étroit)" /> },
        ]}
      />
    </div>
  );
}

function Pane({ icon, text }: { icon: "folder" | "mail" | "mailOpen"; text: string }) {
  return (
    <div className="flex h-full items-center justify-center gap-2 text-sm text-ink-muted">
      <Icon name={icon} />
      {text}
    </div>
  );
}
