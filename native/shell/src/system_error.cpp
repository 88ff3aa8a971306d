/*
 * Turns error numbers into French messages: a fixed table for common errno values, a numbered
 * generic text for the rest, and an error_code overload that uses the table only for the generic
 * and system categories.
 */
#include "shell/system_error.hpp"

#include <cerrno>

namespace shell {

// The C library's own French texts, for the errors that files, folders, processes and sockets meet.
std::string system_error_text(int error_number) {
  // Each case returns a fixed string, so the result is the same whatever the process locale.
  switch (error_number) {
    // Only POSIX errno names appear, one case each; a duplicate value would not compile.
    case EPERM: return "Opération non permise";
    case ENOENT: return "Aucun fichier ou dossier de ce type";
    case ESRCH: return "Aucun processus de ce type";
    case EINTR: return "Appel système interrompu";
    case EIO: return "Erreur d’entrée/sortie";
    case ENXIO: return "Aucun périphérique ou adresse";
    case E2BIG: return "Liste d’arguments trop longue";
    case ENOEXEC: return "Erreur de format pour exec()";
    case EBADF: return "Mauvais descripteur de fichier";
    case ENOMEM: return "Impossible d’allouer de la mémoire";
    case EACCES: return "Permission non accordée";
    case EFAULT: return "Mauvaise adresse";
    case EBUSY: return "Périphérique ou ressource occupé";
    case EEXIST: return "Le fichier existe";
    case EXDEV: return "Lien croisé de périphérique invalide";
    case ENODEV: return "Aucun périphérique de ce type";
    case ENOTDIR: return "N’est pas un dossier";
    case EISDIR: return "Est un dossier";
    case EINVAL: return "Argument invalide";
    case ENFILE: return "Trop de fichiers ouverts dans le système";
    case EMFILE: return "Trop de fichiers ouverts";
    case ETXTBSY: return "Fichier texte occupé";
    case EFBIG: return "Fichier trop gros";
    case ENOSPC: return "Aucun espace disponible sur le périphérique";
    case ESPIPE: return "Repositionnement illégal";
    case EROFS: return "Système de fichiers accessible en lecture seulement";
    case EMLINK: return "Trop de liens";
    case EPIPE: return "Relais brisé (pipe)";
    case ENAMETOOLONG: return "Nom de fichier trop long";
    case ENOTEMPTY: return "Dossier non vide";
    case ELOOP: return "Trop de niveaux de liens symboliques";
    case EDQUOT: return "Quota de disque dépassé";
    // EWOULDBLOCK has the same value on Linux, so it maps to this text too.
    case EAGAIN: return "Ressource temporairement non disponible";
    case ENOSYS: return "Fonction non implantée";
    case EOVERFLOW: return "Valeur trop grande pour le type de données défini";
    case ETIMEDOUT: return "Connexion terminée par expiration du délai d’attente";
    case ECONNREFUSED: return "Connexion refusée";
    case ECONNRESET: return "Connexion ré-initialisée par le correspondant";
    case ENOTCONN: return "Le point d’extrémité de transport n’est pas connecté";
    case EADDRINUSE: return "Adresse déjà utilisée";
    case ENETUNREACH: return "Le réseau n’est pas accessible";
    case EHOSTUNREACH: return "Aucune route vers l’hôte";
    case ESTALE: return "Descripteur de fichier NFS obsolète";
    // Unlisted numbers fall through here, so 200 gives "Erreur système 200".
    default: return "Erreur système " + std::to_string(error_number);
  }
}

std::string system_error_text(const std::error_code& error) {
  // On Linux, values in both the system and generic categories are errno numbers, so both go
  // through the table; any other category keeps its own message().
  if (error.category() == std::generic_category() || error.category() == std::system_category())
    return system_error_text(error.value());
  return error.message();
}

}  // namespace shell
