// The assistant's own page: the conversations of the session beside a wide conversation.
import { useEffect, useState } from "react";
import type { AiConversation } from "@norvel/types";
import { Button, Icon, PageHeader, useMediaQuery } from "@norvel/ui";
import { useServices } from "../../app/services";
import { formatRelative } from "../../lib/format";
import { Conversation } from "./Conversation";
import { useConversation } from "./useConversation";

function ConversationList({ version }: { version: number }) {
  const { ai } = useServices();
  const [list, setList] = useState<readonly AiConversation[]>([]);
  useEffect(() => {
    let alive = true;
    void ai.listConversations().then((answer) => {
      if (alive) setList(answer.ok ? answer.value : []);
    });
    return () => {
      alive = false;
    };
  }, [ai, version]);
  return (
    <aside aria-label="Conversations" className="flex w-[260px] shrink-0 flex-col border-r border-line bg-surface-sunken">
      <p className="px-4 pt-4 pb-2 text-2xs font-semibold tracking-wider text-ink-subtle uppercase">Conversations</p>
      {list.length === 0 ? (
        <p className="px-4 text-sm text-ink-subtle">Aucune conversation pour le moment.</p>
      ) : (
        // A conversation cannot be reopened: the entries are a record, not links.
        <ul className="flex flex-col gap-0.5 overflow-y-auto px-2 pb-2">
          {list.map((c) => (
            <li key={c.id} className="rounded-md px-2 py-1.5">
              <span className="block truncate text-sm text-ink">{c.title}</span>
              <span className="block text-xs text-ink-subtle">{formatRelative(c.updatedAt)}</span>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}

export function AiModule() {
  const state = useConversation();
  const wide = useMediaQuery("(min-width: 64rem)");
  return (
    <div className="flex h-full min-h-0 flex-col bg-surface">
      <PageHeader
        title="NorvelIA"
        icon="sparkles"
        subtitle="Cherche dans vos mails, fichiers, contacts, agenda et tâches. Toute action est proposée avant d’être exécutée."
        actions={
          <Button variant="secondary" size="sm" iconLeft={<Icon name="plus" size={14} />} onClick={state.reset}>
            Nouvelle conversation
          </Button>
        }
      />
      <div className="flex min-h-0 flex-1">
        {wide && <ConversationList version={state.messages.length} />}
        <div className="mx-auto flex min-h-0 w-full max-w-[780px] flex-1 flex-col">
          <Conversation state={state} />
        </div>
      </div>
    </div>
  );
}
