// The demonstration has no document server: support says so, and editing answers the same.
import { err, ok } from "@norvel/types";
import { notImplemented } from "../errors";
import type { DocumentsService } from "../ports/documents";

export const DEMO_DOCUMENTS_MISSING =
  "La démonstration n’a pas de serveur de documents. Connectez-vous à votre espace NorvelCloud pour éditer vos fichiers.";

export function createDemoDocumentsService(): DocumentsService {
  const refused = () => err(notImplemented("Édition indisponible en démonstration", { userMessage: DEMO_DOCUMENTS_MISSING }));
  return {
    async support() {
      return ok({ editable: false, provider: null, editorName: null, mimeTypes: [], editors: [], creators: [], missing: DEMO_DOCUMENTS_MISSING });
    },
    async editUrl() {
      return refused();
    },
    async create() {
      return refused();
    },
  };
}
