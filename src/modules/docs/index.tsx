// Documents of one kind (text, spreadsheet, presentation, PDF), found across the whole cloud and
// opened or created in the server's own editor, which the system's browser shows.
import { useMemo } from "react";
import { editeurPour, formatBytes, type DocumentsSupport } from "@norvel/core";
import type { CloudNode } from "@norvel/types";
import { Button, ComingSoon, EmptyState, ErrorState, Icon, iconForFileKind, LoadingState, PageHeader, useToast } from "@norvel/ui";
import { useNavigate, useNavigation } from "../../app/navigation";
import { usePlatform } from "../../app/platform";
import { messageOf, messageWithReasonOf, useCloudList, useDocumentActions, useDocumentsSupport } from "../../app/queries";
import { formatListDate } from "../../lib/format";
import { CONFIG, TEXTES, typeDocument, type ConfigType } from "./config";

export { CONFIG, typeDocument, type TypeDocument } from "./config";


export function DocsModule() {
  const kind = useNavigation((state) => typeDocument(state.current.params?.kind, state.current.module));
  const config = CONFIG[kind];
  const navigate = useNavigate();
  const platform = usePlatform();
  const toast = useToast();
  const support = useDocumentsSupport();
  const actions = useDocumentActions();
  const list = useCloudList({ kinds: config.familles, sort: "modified", direction: "desc", limit: 200 });
  const files = useMemo(() => (list.data?.items ?? []).filter((node) => node.kind === "file"), [list.data]);

  const editable = support.data?.editable === true;
  // The first of the kind's formats that the editor creates: Collabora set up for ODF makes .odt, not .docx.
  const creator = config.extensions
    .map((extension) => support.data?.creators.find((c) => c.extension === extension))
    .find((found) => found !== undefined);

  const create = async () => {
    if (!creator || config.bouton === null) return;
    let made: { path: string; url: string };
    try {
      made = await actions.create.mutateAsync({ folderPath: "", name: config.bouton, creatorId: creator.id });
    } catch (reason) {
      toast.error(TEXTES.creationImpossible, messageWithReasonOf(reason));
      return;
    }
    // The document exists from here on: a browser that refuses it is no failed creation, and
    // trying again would make a second one.
    try {
      await platform.shell.openExternal(made.url);
      toast.success(TEXTES.cree, made.path);
    } catch (reason) {
      toast.error(TEXTES.creeNonOuvert, TEXTES.creeNonOuvertDetail(made.path, messageOf(reason)));
    }
  };

  const open = async (node: CloudNode) => {
    try {
      const editor = editeurPour(support.data, node.mimeType);
      const url = await actions.open.mutateAsync({ path: node.path, fileId: node.id, ...(editor ? { editorId: editor.id } : {}) });
      await platform.shell.openExternal(url);
    } catch (reason) {
      toast.error(TEXTES.ouvertureImpossible, messageWithReasonOf(reason));
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader
        title={config.titre}
        subtitle={editable ? config.phraseEditable : config.phraseSansEdition}
        actions={
          creator && config.bouton !== null ? (
            <Button variant="primary" iconLeft={<Icon name="plus" size={16} />} loading={actions.create.isPending} onClick={() => void create()}>
              {config.bouton}
            </Button>
          ) : undefined
        }
      />
      <div className="min-h-0 flex-1 overflow-y-auto">
        {list.isPending ? (
          <LoadingState variant="page" />
        ) : list.isError ? (
          <ErrorState title={TEXTES.chargementImpossible} message={messageOf(list.error)} onRetry={() => void list.refetch()} />
        ) : files.length === 0 ? (
          <EmptyState
            icon={iconForFileKind(config.familles[0] ?? "document")}
            title={TEXTES.vide(config.titre)}
            description={TEXTES.videDescription}
            action={{ label: TEXTES.ouvrirCloud, onClick: () => navigate({ module: "cloud" }) }}
          />
        ) : (
          <section aria-labelledby="documents-recents" className="p-5">
            <h2 id="documents-recents" className="mb-3 text-sm font-semibold text-ink-muted">
              {TEXTES.recents}
            </h2>
            <ul className="grid grid-cols-[repeat(auto-fill,minmax(180px,1fr))] gap-3">
              {files.map((node) => (
                <li key={node.id}>
                  <Tuile node={node} support={support.data} onOpen={() => void open(node)} />
                </li>
              ))}
            </ul>
          </section>
        )}
        <Notices config={config} kind={kind} support={support.data} />
      </div>
    </div>
  );
}

function Tuile({ node, support, onOpen }: { node: CloudNode; support: DocumentsSupport | undefined; onOpen: () => void }) {
  const editor = editeurPour(support, node.mimeType);
  const active = editor !== undefined;
  return (
    <button
      type="button"
      aria-disabled={active ? undefined : true}
      title={active ? TEXTES.ouvrirDans(node.name, editor.name) : node.name}
      onDoubleClick={active ? onOpen : undefined}
      onKeyDown={(event) => {
        // The keyboard's double click: a tile is opened, never merely selected.
        if (active && event.key === "Enter") {
          event.preventDefault();
          onOpen();
        }
      }}
      className="flex w-full flex-col items-start gap-2 rounded-lg border border-line bg-surface p-3 text-left hover:bg-surface-hover aria-disabled:cursor-default aria-disabled:opacity-70 aria-disabled:hover:bg-surface"
    >
      <Icon name={iconForFileKind(node.fileKind)} size={28} className="text-accent" />
      <span className="line-clamp-2 w-full text-sm font-medium break-words">{node.name}</span>
      <span className="text-xs text-ink-muted">{`${formatListDate(node.modifiedAt)} · ${formatBytes(node.size)}`}</span>
    </button>
  );
}

// Right below the tiles, not at the foot of the window.
const NOTICE = "h-auto";

function Notices({ config, kind, support }: { config: ConfigType; kind: string; support: DocumentsSupport | undefined }) {
  if (!support) return null;
  if (!support.editable) {
    if (support.missing === null) return null;
    return <ComingSoon compact className={NOTICE} module={TEXTES.editionDans(config.titre)} explanation={support.missing} requiredService={TEXTES.serviceEdition} />;
  }
  return (
    <ComingSoon
      compact
      className={NOTICE}
      module={config.titre}
      explanation={config.aVenir}
      requiredService={kind === "pdf" ? TEXTES.servicePdf : TEXTES.serviceCollaboratif}
    />
  );
}
