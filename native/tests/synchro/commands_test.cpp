#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support.hpp"
#include "synchro/commands.hpp"
#include "synchro/scanner.hpp"

namespace {

using namespace synchro;
using synchro_test::state_of;
using synchro_test::TempDir;
using synchro_test::write_text;
namespace fs = std::filesystem;
using namespace std::string_literals;

FolderPick chosen(const fs::path& p) { return {FolderPick::Outcome::chosen, p.string()}; }

// A register in a temporary folder, with the chosen_paths seam recorded.
struct Fixture {
  TempDir data, tree;
  std::vector<std::string> registered;
  std::atomic<bool> data_dir_works{true};
  Synchro synchro{Services{
      [this]() -> shell::Result<fs::path> {
        if (!data_dir_works) return shell::Err{"en panne"};
        return data.path();
      },
      nullptr,
      [this](const std::vector<std::string>& paths) { registered.insert(registered.end(), paths.begin(), paths.end()); },
  }};

  EtatBrut add(const fs::path& folder) {
    fs::create_directories(folder);
    auto v = ajouter_dossier(synchro, chosen(folder));
    EXPECT_TRUE(v.ok()) << folder << ": " << (v.ok() ? "" : v.error());
    return v.ok() ? *v : EtatBrut{};
  }
  void enable() { ASSERT_TRUE(reglages(synchro, {true, std::nullopt}).ok()); }
  void mark_all(const std::vector<AEnvoyer>& items) {
    for (const auto& a : items) ASSERT_TRUE(marquer_envoye(synchro, a.chemin, a.taille, a.modifie).ok());
  }
  bool file_exists() const { return fs::exists(data / "synchro-dossiers.json"); }
  // The first batch of a pass over a tracked folder A of forty files f0 … f39.
  std::vector<AEnvoyer> first_of_forty() {
    for (int i = 0; i < 40; ++i) write_text(tree / "A" / ("f" + std::to_string(i)), "x");
    add(tree / "A");
    enable();
    auto first = prochains(synchro);
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(first.ok() ? first->size() : 0U, 30U);
    return first.ok() ? *first : std::vector<AEnvoyer>{};
  }
};

TEST(SynchroCommands, EtatOnAnEmptyRegister) {
  Fixture f;
  const EtatBrut v = etat(f.synchro);
  EXPECT_EQ(write_view(v),
            R"({"reglages":{"actif":false,"destination":"/NorvelSuite"},"dossiers":[],"total_envoyes":0,)"
            R"("derniere_erreur":null,"dernier_passage":0,"ecartes":[]})");
  EXPECT_FALSE(f.file_exists());
}

TEST(SynchroCommands, ProchainsOffAnswersNothing) {
  Fixture f;
  write_text(f.tree / "A/x.txt", "x");
  f.add(f.tree / "A");
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  EXPECT_TRUE(items->empty());
  EXPECT_TRUE(f.registered.empty());
}

TEST(SynchroCommands, BatchesAcrossFoldersAndRegistersPaths) {
  Fixture f;
  for (int i = 0; i < 40; ++i) write_text(f.tree / "Un" / ("f" + std::to_string(i)), "x");
  for (int i = 0; i < 5; ++i) write_text(f.tree / "Deux" / ("g" + std::to_string(i)), "y");
  f.add(f.tree / "Un");
  f.add(f.tree / "Deux");
  f.enable();

  auto first = prochains(f.synchro);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 30U);
  for (const auto& a : *first) EXPECT_EQ(a.dossier, "Un");
  std::vector<std::string> paths;
  for (const auto& a : *first) paths.push_back(a.chemin);
  EXPECT_EQ(f.registered, paths);

  f.mark_all(*first);
  auto second = prochains(f.synchro);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 15U);
  EXPECT_EQ(std::count_if(second->begin(), second->end(), [](const AEnvoyer& a) { return a.dossier == "Deux"; }), 5);
  f.mark_all(*second);
  EXPECT_TRUE(prochains(f.synchro)->empty());

  const EtatBrut v = etat(f.synchro);
  EXPECT_EQ(v.total_envoyes, 45U);
  EXPECT_EQ(v.dossiers[0].envoyes, 40U);
  EXPECT_EQ(v.dossiers[1].envoyes, 5U);
}

// The paths registered for read_file_chunk are canonical: a tracked folder reached through a
// link registers its target's paths, while the items keep the path as tracked.
TEST(SynchroCommands, RegisteredPathsAreCanonical) {
  Fixture f;
  write_text(f.tree / "vrai/Sous/x.txt", "x");
  fs::create_directory_symlink(f.tree / "vrai", f.tree / "lien");
  f.add(f.tree / "lien");
  f.enable();
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ((*items)[0].chemin, (f.tree / "lien/Sous/x.txt").string());
  EXPECT_EQ(f.registered, (std::vector<std::string>{fs::canonical(f.tree / "vrai/Sous/x.txt").string()}));
}

TEST(SynchroCommands, Destination) {
  struct Case {
    std::string given;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {" /Photos/ ", "/Photos"},
      {"\u00a0\t/Photos//\u3000", "/Photos"},
      {"/Dossier/Sous", "/Dossier/Sous"},
      {"Photos", nullptr},
      {"/", nullptr},
      {"///", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"é", nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto v = reglages(f.synchro, {true, c.given});
    if (c.stored) {
      ASSERT_TRUE(v.ok()) << c.given;
      EXPECT_EQ(v->reglages.destination, c.stored) << c.given;
      EXPECT_TRUE(v->reglages.actif);
    } else {
      ASSERT_FALSE(v.ok()) << c.given;
      EXPECT_EQ(v.error(), kDestinationText);
      // Not even the change of actif in the same call is kept.
      EXPECT_FALSE(etat(f.synchro).reglages.actif) << c.given;
      EXPECT_FALSE(f.file_exists());
    }
  }
}

TEST(SynchroCommands, ReglagesAndTheLastError) {
  Fixture f;
  ASSERT_TRUE(signaler_erreur(f.synchro, "Réseau coupé").ok());
  auto off = reglages(f.synchro, {false, std::nullopt});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->derniere_erreur, "Réseau coupé");
  auto unchanged = reglages(f.synchro, {});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_TRUE(f.file_exists());  // saved even when nothing changed
  auto on = reglages(f.synchro, {true, std::nullopt});
  ASSERT_TRUE(on.ok());
  EXPECT_FALSE(on->derniere_erreur.has_value());
}

TEST(SynchroCommands, AjouterDossierAnswers) {
  Fixture f;
  write_text(f.tree / "fichier.txt", "x");
  fs::create_directories(f.tree / "Docs/Factures");
  struct Case {
    const char* name;
    FolderPick pick;
    const char* error;  // nullptr: a view
  };
  const Case cases[] = {
      {"channel closed", {FolderPick::Outcome::closed, ""}, "Le sélecteur de dossier s’est fermé sans réponse."},
      {"not a local path", {FolderPick::Outcome::not_local, "sftp://serveur/x"}, "Dossier illisible : sftp://serveur/x"},
      {"a file", chosen(f.tree / "fichier.txt"), "Ce n’est pas un dossier."},
      {"missing", chosen(f.tree / "absent"), "Ce n’est pas un dossier."},
      {"cancelled", {FolderPick::Outcome::cancelled, ""}, nullptr},
  };
  for (const auto& c : cases) {
    auto v = ajouter_dossier(f.synchro, c.pick);
    if (c.error) {
      ASSERT_FALSE(v.ok()) << c.name;
      EXPECT_EQ(v.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(v.ok()) << c.name;
      EXPECT_TRUE(v->dossiers.empty()) << c.name;
    }
  }
  EXPECT_FALSE(f.file_exists());
  auto latin1 = ajouter_dossier(f.synchro, {FolderPick::Outcome::chosen, "/tmp/\xE9t\xE9"});
  ASSERT_FALSE(latin1.ok());
  EXPECT_TRUE(latin1.error().starts_with("Dossier illisible : ")) << latin1.error();
}

TEST(SynchroCommands, AjouterDossierSameFolderAgainAndSibling) {
  Fixture f;
  const fs::path docs = f.tree / "Docs";
  EtatBrut v = f.add(docs);
  ASSERT_EQ(v.dossiers.size(), 1U);
  EXPECT_EQ(v.dossiers[0].nom, "Docs");
  EXPECT_TRUE(v.dossiers[0].present);
  // Again, with a trailing slash: the same folder, unchanged.
  auto again = ajouter_dossier(f.synchro, {FolderPick::Outcome::chosen, docs.string() + "/"});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->dossiers.size(), 1U);
  // A sibling that shares the text prefix is neither inside nor around it.
  EXPECT_EQ(f.add(f.tree / "Docs2").dossiers.size(), 2U);
}

// Each file belongs to one tracked folder, and each tracked folder reaches a cloud folder of its
// own: the second folder is refused, in either order, and the register stays as it was.
TEST(SynchroCommands, AjouterDossierRefusesNestingAndSharedNames) {
  struct Case {
    const char* name;
    const char* first;   // below the tree; nullptr: none
    const char* second;  // below the tree; "/" is the root itself
    std::string error;   // empty: accepted
  };
  const Case cases[] = {
      {"child after parent", "x/A", "x/A/B", "Ce dossier est déjà couvert par « A ». Ses fichiers partiraient en double."},
      {"parent after child", "x/A/B", "x/A",
       "Ce dossier contient « B », qui est déjà synchronisé. Ses fichiers partiraient en double : retirez d’abord « B »."},
      {"grandparent after grandchild", "x/A/B/C", "x",
       "Ce dossier contient « C », qui est déjà synchronisé. Ses fichiers partiraient en double : retirez d’abord « C »."},
      {"same name elsewhere", "travail/Photos", "maison/Photos", "@travail/Photos"},
      {"name differing by case", "travail/Photos", "maison/PHOTOS", "@travail/Photos"},
      {"accented name differing by case", "travail/Été", "maison/ÉTÉ", "@travail/Été"},
      {"other names", "travail/Photos", "maison/Photos 2", ""},
      // The cloud trims names and keeps one Unicode form: these reach the same cloud folder.
      {"name with a trailing space", "travail/Rapports", "maison/Rapports ", "@travail/Rapports"},
      {"name with a leading no-break space", "travail/A lire", "maison/\u00a0A lire", "@travail/A lire"},
      {"decomposed name beside the composed one", "travail/\u00c9t\u00e9", "maison/E\u0301te\u0301", "@travail/\u00c9t\u00e9"},
      {"decomposed name differing by case", "travail/\u00e9t\u00e9", "maison/E\u0301TE\u0301", "@travail/\u00e9t\u00e9"},
      {"name the cloud refuses", nullptr, "Notes: réunions",
       "Le nom « Notes: réunions » contient un caractère que NorvelCloud refuse (\\ : * ? \" < > |) : "
       "renommez ce dossier pour le synchroniser."},
      {"root of the file system", nullptr, "/", std::string(kRootFolderText)},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::size_t before = 0;
    if (c.first) before = f.add(f.tree / c.first).dossiers.size();
    const fs::path second = std::string_view(c.second) == "/" ? fs::path("/") : f.tree / c.second;
    fs::create_directories(second);
    auto v = ajouter_dossier(f.synchro, chosen(second));
    if (c.error.empty()) {
      ASSERT_TRUE(v.ok()) << c.name << ": " << v.error();
      EXPECT_EQ(v->dossiers.size(), before + 1) << c.name;
      continue;
    }
    ASSERT_FALSE(v.ok()) << c.name;
    if (c.error.starts_with("@")) {
      const std::string other = (f.tree / c.error.substr(1)).string();
      const std::string nom = fs::path(other).filename().string();
      EXPECT_EQ(v.error(), "Un dossier nommé « " + nom + " » est déjà synchronisé (" + other +
                               ") : leurs fichiers arriveraient au même endroit sur NorvelCloud. "
                               "Renommez l’un des deux dossiers.") << c.name;
    } else {
      EXPECT_EQ(v.error(), c.error) << c.name;
    }
    EXPECT_EQ(etat(f.synchro).dossiers.size(), before) << c.name;
  }
}

// The register's file is written by the program alone, but the data folder is shared with others
// (a script of the page, an edit by hand): at the next start a folder the dialog would have
// refused is not tracked, nor any file under it served, and the user is told.
TEST(SynchroCommands, AFolderTheDialogWouldRefuseIsNotServedFromTheFile) {
  Fixture f;
  write_text(f.tree / "bon/x.txt", "x");
  write_text(f.tree / "secret/id_ed25519", "clé privée");
  const std::string tree = f.tree.path().string();
  Etat e;
  e.reglages.actif = true;
  e.dossiers = {{"/", "/"},
                {tree + "/bon/../secret", "secret"},
                {tree + "//secret", "secret"},
                {tree + "/secret/", "secret"},
                {tree + "/secret", "../../ailleurs"},
                {tree + "/racine", "racine"},
                {tree + "/bon\0/../secret"s, "bon\0"s},
                {tree + "/bon", "bon"}};
  fs::create_directory_symlink("/", f.tree / "racine");
  write_text(f.data / "synchro-dossiers.json", write_state(e));

  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ((*items)[0].chemin, tree + "/bon/x.txt");
  EXPECT_EQ(f.registered, std::vector<std::string>{fs::canonical(f.tree / "bon/x.txt").string()});
  const EtatBrut v = etat(f.synchro);
  ASSERT_EQ(v.dossiers.size(), 1U);
  EXPECT_EQ(v.dossiers[0].chemin, tree + "/bon");
  ASSERT_TRUE(v.derniere_erreur.has_value());
  EXPECT_TRUE(v.derniere_erreur->starts_with(kDamageNoticeStart)) << *v.derniere_erreur;
  for (const std::string& left_out : {"/"s, tree + "/bon/../secret", tree + "/secret/", tree + "/racine"})
    EXPECT_NE(v.derniere_erreur->find("« " + left_out + " »"), std::string::npos) << *v.derniere_erreur;
}

// Through a link, one folder lies inside another whatever the chosen paths say: its files would
// come twice in one batch. The paths stay as chosen in the register and the messages.
TEST(SynchroCommands, AjouterDossierRefusesNestingThroughLinks) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    const char* error;
  };
  const Case cases[] = {
      {"link to the parent after the child", "vrai/Projets/B", "lien",
       "Ce dossier contient « B », qui est déjà synchronisé. Ses fichiers partiraient en double : retirez d’abord « B »."},
      {"child after a link to its parent", "lien", "vrai/Projets/B", "Ce dossier est déjà couvert par « lien ». Ses fichiers partiraient en double."},
      {"child through the link after the real parent", "vrai", "lien/Projets/B", "Ce dossier est déjà couvert par « vrai ». Ses fichiers partiraient en double."},
      {"the link beside its target", "vrai", "lien", "Ce dossier est déjà couvert par « vrai ». Ses fichiers partiraient en double."},
  };
  for (const auto& c : cases) {
    Fixture f;
    fs::create_directories(f.tree / "vrai/Projets/B");
    write_text(f.tree / "vrai/Projets/B/plan.txt", "p");
    fs::create_directory_symlink(f.tree / "vrai", f.tree / "lien");
    f.add(f.tree / c.first);
    auto v = ajouter_dossier(f.synchro, chosen(f.tree / c.second));
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_EQ(v.error(), c.error) << c.name;
    const EtatBrut view = etat(f.synchro);
    ASSERT_EQ(view.dossiers.size(), 1U) << c.name;
    EXPECT_EQ(view.dossiers[0].chemin, (f.tree / c.first).string()) << c.name;
  }
}

// A file the cloud refuses for itself leaves the batches with its reason until it changes or
// everything is asked for again; the others go on.
TEST(SynchroCommands, EcarterKeepsARefusedFileOutUntilItChanges) {
  Fixture f;
  const fs::path dir = f.tree / "Lot";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_text(dir / name, name);
  f.add(dir);
  f.enable();
  const std::string b = (dir / "b.txt").string();
  auto first = prochains(f.synchro);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 3U);
  for (const AEnvoyer& item : *first) {
    if (item.chemin == b) ASSERT_TRUE(ecarter(f.synchro, item.chemin, {item.taille, item.modifie}, "refusé (415 sur PUT /x/b.txt)").ok());
    else ASSERT_TRUE(marquer_envoye(f.synchro, item.chemin, item.taille, item.modifie).ok());
  }
  EXPECT_TRUE(prochains(f.synchro)->empty());
  EXPECT_TRUE(prochains(f.synchro)->empty()) << "a fresh walk lists it again";
  const std::string entry = b + std::string(kReasonSeparator) + "refusé (415 sur PUT  x b.txt)";
  EXPECT_EQ(etat(f.synchro).ecartes, std::vector<std::string>{entry});
  // The set-aside list reaches the disk with the walk's end, as the scanner's own entries do.
  Register reread(fixed_data_dir(f.data.path()));
  EXPECT_EQ(state_of(reread).ecartes, std::vector<std::string>{entry});

  write_text(dir / "b.txt", "b, corrigé");
  auto again = prochains(f.synchro);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1U);
  EXPECT_EQ((*again)[0].chemin, b);
  EXPECT_TRUE(etat(f.synchro).ecartes.empty());

  // Refused again as it is now, then asked for again by the user: listed at once.
  ASSERT_TRUE(ecarter(f.synchro, b, {(*again)[0].taille, (*again)[0].modifie}, "refusé").ok());
  EXPECT_TRUE(prochains(f.synchro)->empty());
  ASSERT_TRUE(oublier(f.synchro).ok());
  auto all = prochains(f.synchro);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 3U);

  auto outside = ecarter(f.synchro, (f.tree / "ailleurs.txt").string(), {1, 1}, "refusé");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), kNotTrackedText);
}

// After a restart the fingerprints of refused files are gone: each is tried once more, so that
// one mended meanwhile does not stay listed as refused.
TEST(SynchroCommands, ARefusedFileIsTriedOnceMoreAfterARestart) {
  TempDir data, tree;
  write_text(tree / "D/b.txt", "b");
  const std::string b = (tree / "D/b.txt").string();
  const auto services = [&] { return Services{fixed_data_dir(data.path()), nullptr, nullptr}; };
  {
    Synchro first(services());
    ASSERT_TRUE(ajouter_dossier(first, chosen(tree / "D")).ok());
    ASSERT_TRUE(reglages(first, {true, std::nullopt}).ok());
    auto items = prochains(first);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 1U);
    ASSERT_TRUE(ecarter(first, b, {(*items)[0].taille, (*items)[0].modifie}, "refusé (403)").ok());
    EXPECT_TRUE(prochains(first)->empty());
  }
  Synchro second(services());
  EXPECT_EQ(etat(second).ecartes, std::vector<std::string>{b + std::string(kReasonSeparator) + "refusé (403)"});
  auto again = prochains(second);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1U);
  EXPECT_TRUE(etat(second).ecartes.empty());
  ASSERT_TRUE(marquer_envoye(second, b, (*again)[0].taille, (*again)[0].modifie).ok());
  EXPECT_TRUE(prochains(second)->empty());
  EXPECT_TRUE(etat(second).ecartes.empty());
}

TEST(SynchroCommands, EmpreinteReadsATrackedFileAsTheWalkDoes) {
  Fixture f;
  write_text(f.tree / "D/x.txt", "quatre");
  write_text(f.tree / "autre.txt", "x");
  f.add(f.tree / "D");
  f.enable();
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1U);
  auto now = empreinte(f.synchro, (*items)[0].chemin);
  ASSERT_TRUE(now.ok());
  ASSERT_TRUE(now->has_value());
  EXPECT_EQ(**now, (Empreinte{(*items)[0].taille, (*items)[0].modifie}));
  fs::remove(f.tree / "D/x.txt");
  auto gone = empreinte(f.synchro, (*items)[0].chemin);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
  auto outside = empreinte(f.synchro, (f.tree / "autre.txt").string());
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), kNotTrackedText);
}

// The page asks about, and sets aside, only files the walk could have listed: a path that
// climbs out by its steps, through a link or past a NUL names another file than its text says.
TEST(SynchroCommands, EmpreinteAndEcarterAnswerOnlyFilesOfATrackedFolder) {
  Fixture f;
  write_text(f.tree / "D/x.txt", "quatre");
  write_text(f.tree / "D/sous/y.txt", "y");
  write_text(f.tree / "secret.txt", "clé");
  fs::create_directory_symlink(f.tree.path(), f.tree / "D/lien");
  fs::create_directory_symlink(f.tree / "D/sous", f.tree / "D/dedans");
  f.add(f.tree / "D");
  f.enable();
  const std::string d = (f.tree / "D").string();
  struct Case {
    std::string chemin;
    bool served;
  };
  const Case cases[] = {
      {d + "/x.txt", true},
      {d + "/sous/y.txt", true},
      {d + "/dedans/y.txt", false},  // the walk follows no link, even one that stays inside
      {d + "/../secret.txt", false},
      {d + "/sous/../../secret.txt", false},
      {d + "/sous/../x.txt", false},
      {d + "/./x.txt", false},
      {d + "//x.txt", false},
      {d + "/lien/secret.txt", false},
      {d + "/lien/D/x.txt", false},
      {d + "/x.txt\0/../../secret.txt"s, false},
      {(f.tree / "secret.txt").string(), false},
  };
  for (const Case& c : cases) {
    auto now = empreinte(f.synchro, c.chemin);
    auto aside = ecarter(f.synchro, c.chemin, {1, 1}, "refusé");
    if (c.served) {
      ASSERT_TRUE(now.ok()) << c.chemin << ": " << now.error();
      EXPECT_TRUE(now->has_value()) << c.chemin;
      EXPECT_TRUE(aside.ok()) << c.chemin;
    } else {
      ASSERT_FALSE(now.ok()) << c.chemin;
      EXPECT_EQ(now.error(), kNotTrackedText) << c.chemin;
      ASSERT_FALSE(aside.ok()) << c.chemin;
      EXPECT_EQ(aside.error(), kNotTrackedText) << c.chemin;
    }
  }
  for (const std::string& entry : etat(f.synchro).ecartes)
    EXPECT_TRUE(entry.starts_with(d + "/x.txt — ") || entry.starts_with(d + "/sous/y.txt — ")) << entry;
}

// The count of a pass's files still to send walks on its own: the batches' walk goes on where it
// was, and what was sent or set aside since is not counted.
TEST(SynchroCommands, RestantsCountsThePassNotTheBatch) {
  Fixture f;
  for (int i = 0; i < 5; ++i) write_text(f.tree / "B" / ("g" + std::to_string(i)), "y");
  auto first = f.first_of_forty();
  f.add(f.tree / "B");
  EXPECT_EQ(restants(f.synchro).value(), 45U);
  f.mark_all(first);
  EXPECT_EQ(restants(f.synchro).value(), 15U);
  auto next = prochains(f.synchro);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next->size(), 15U) << "the batches' walk goes on from the count";
  ASSERT_TRUE(ecarter(f.synchro, (*next)[0].chemin, {(*next)[0].taille, (*next)[0].modifie}, "refusé").ok());
  EXPECT_EQ(restants(f.synchro).value(), 14U);
  ASSERT_TRUE(reglages(f.synchro, {false, std::nullopt}).ok());
  EXPECT_EQ(restants(f.synchro).value(), 0U);
}

// A file set aside for want of room comes back once the cloud has more, before it changes.
TEST(SynchroCommands, ReprendreBringsASetAsideFileBack) {
  Fixture f;
  write_text(f.tree / "D/gros.bin", "gros");
  f.add(f.tree / "D");
  f.enable();
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1U);
  const AEnvoyer gros = (*items)[0];
  ASSERT_TRUE(ecarter(f.synchro, gros.chemin, {gros.taille, gros.modifie}, "il ne reste pas assez de place").ok());
  EXPECT_TRUE(prochains(f.synchro)->empty());
  EXPECT_EQ(etat(f.synchro).ecartes.size(), 1U);
  ASSERT_TRUE(reprendre(f.synchro, gros.chemin).ok());
  ASSERT_TRUE(reprendre(f.synchro, gros.chemin).ok()) << "a file no longer set aside is left as it is";
  EXPECT_TRUE(etat(f.synchro).ecartes.empty());
  auto again = prochains(f.synchro);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1U);
  EXPECT_EQ((*again)[0].chemin, gros.chemin);
}

// A pass that fails every two minutes must not rewrite a large register each time: the failure
// is kept for the view and goes to the disk with the next whole write.
TEST(SynchroCommands, SignalerErreurDoesNotRewriteTheRegister) {
  Fixture f;
  f.add(f.tree / "D");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(marquer_envoye(f.synchro, (f.tree / "D" / ("f" + std::to_string(i))).string(), 1, 1).ok());
  const std::string before = synchro_test::read_text(f.data / "synchro-dossiers.json");
  struct stat st_before {};
  ASSERT_EQ(::stat((f.data / "synchro-dossiers.json").c_str(), &st_before), 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(signaler_erreur(f.synchro, "503 sur PUT").ok());
  struct stat st_after {};
  ASSERT_EQ(::stat((f.data / "synchro-dossiers.json").c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "written whole again";
  EXPECT_EQ(synchro_test::read_text(f.data / "synchro-dossiers.json"), before);
  EXPECT_EQ(etat(f.synchro).derniere_erreur, "503 sur PUT");
  ASSERT_TRUE(reglages(f.synchro, {true, std::nullopt}).ok());
  ASSERT_TRUE(reglages(f.synchro, {}).ok());
  ASSERT_TRUE(signaler_erreur(f.synchro, "507 sur PUT").ok());
  ASSERT_TRUE(reglages(f.synchro, {}).ok());
  Register reread(fixed_data_dir(f.data.path()));
  EXPECT_EQ(state_of(reread).derniere_erreur, "507 sur PUT");
}

// A register written before nesting was refused (or edited by hand) still lists each file once,
// under the innermost tracked folder, and removing the outer folder keeps the inner's records.
TEST(SynchroCommands, NestedFoldersOfAnOlderRegisterStayApart) {
  for (bool parent_first : {true, false}) {
    Fixture f;
    const std::string outer = (f.tree / "x/A").string(), inner = (f.tree / "x/A/B").string();
    write_text(f.tree / "x/A/a.txt", "a");
    write_text(f.tree / "x/A/B/b.txt", "b");
    write_text(f.tree / "x/A/B/C/c.txt", "c");
    Etat e;
    e.reglages.actif = true;
    e.dossiers = {{outer, "A"}, {inner, "B"}};
    if (!parent_first) std::swap(e.dossiers[0], e.dossiers[1]);
    write_text(f.data / "synchro-dossiers.json", write_state(e));

    auto items = prochains(f.synchro);
    ASSERT_TRUE(items.ok()) << items.error();
    std::map<std::string, std::string> folder_of;
    for (const auto& a : *items) EXPECT_TRUE(folder_of.emplace(a.chemin, a.dossier + ":" + a.relatif).second) << a.chemin;
    EXPECT_EQ(folder_of, (std::map<std::string, std::string>{{outer + "/a.txt", "A:a.txt"},
                                                             {inner + "/b.txt", "B:b.txt"},
                                                             {inner + "/C/c.txt", "B:C/c.txt"}}))
        << parent_first;
    f.mark_all(*items);
    auto v = retirer_dossier(f.synchro, outer);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->total_envoyes, 2U) << parent_first;
    ASSERT_EQ(v->dossiers.size(), 1U);
    EXPECT_EQ(v->dossiers[0].envoyes, 2U);
    EXPECT_TRUE(prochains(f.synchro)->empty());
  }
}

TEST(SynchroCommands, RetirerForgetsOnlyBelowTheFolder) {
  Fixture f;
  const std::string a = (f.tree / "Photos").string(), ab = (f.tree / "Photos2").string();
  f.add(a);
  f.add(ab);
  ASSERT_TRUE(marquer_envoye(f.synchro, a + "/x.jpg", 1, 1).ok());
  ASSERT_TRUE(marquer_envoye(f.synchro, ab + "/y.jpg", 1, 1).ok());
  auto v = retirer_dossier(f.synchro, a);
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->dossiers.size(), 1U);
  EXPECT_EQ(v->dossiers[0].chemin, ab);
  EXPECT_EQ(v->dossiers[0].envoyes, 1U);
  EXPECT_EQ(v->total_envoyes, 1U);
  // Removing nothing still answers the view; an empty text forgets nothing.
  auto none = retirer_dossier(f.synchro, "");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->total_envoyes, 1U);
}

TEST(SynchroCommands, MarquerSignalerOublier) {
  Fixture f;
  ASSERT_TRUE(signaler_erreur(f.synchro, "Échec").ok());
  EtatBrut v = etat(f.synchro);
  EXPECT_EQ(v.derniere_erreur, "Échec");
  EXPECT_GT(v.dernier_passage, 0U);

  // Only a file below a tracked folder enters the sent files, reached by plain steps as the walk
  // would list it: not one elsewhere, not one that a ".." or a link leads out to.
  write_text(f.tree / "M/x", "x");
  write_text(f.tree / "ailleurs/y", "y");
  fs::create_directory_symlink(f.tree / "ailleurs", f.tree / "M/lien");
  f.add(f.tree / "M");
  const std::string x = (f.tree / "M/x").string();
  for (const std::string& outside : {std::string("/etc/passwd"), (f.tree / "ailleurs/y").string(),
                                     (f.tree / "M/../ailleurs/y").string(), (f.tree / "M/lien/y").string(),
                                     (f.tree / "M").string(), (f.tree / "Mx/y").string()}) {
    const auto refused = marquer_envoye(f.synchro, outside, 1, 2);
    ASSERT_FALSE(refused.ok()) << outside;
    EXPECT_EQ(refused.error(), kNotTrackedText);
  }
  EXPECT_EQ(etat(f.synchro).total_envoyes, 0U);
  EXPECT_EQ(etat(f.synchro).derniere_erreur, "Échec");
  ASSERT_TRUE(marquer_envoye(f.synchro, x, 1, 2).ok());
  ASSERT_TRUE(marquer_envoye(f.synchro, x, 3, 4).ok());
  v = etat(f.synchro);
  EXPECT_EQ(v.total_envoyes, 1U);
  EXPECT_FALSE(v.derniere_erreur.has_value());
  Register reread(fixed_data_dir(f.data.path()));
  EXPECT_EQ(state_of(reread).envoyes.at(x), (Empreinte{3, 4}));

  ASSERT_TRUE(signaler_erreur(f.synchro, "Encore").ok());
  const std::uint64_t passage = etat(f.synchro).dernier_passage;
  f.add(f.tree / "D");
  auto forgot = oublier(f.synchro);
  ASSERT_TRUE(forgot.ok());
  EXPECT_EQ(forgot->total_envoyes, 0U);
  EXPECT_TRUE(forgot->ecartes.empty());
  EXPECT_FALSE(forgot->derniere_erreur.has_value());
  EXPECT_EQ(forgot->dernier_passage, passage);
  EXPECT_EQ(forgot->dossiers.size(), 2U);
}

TEST(SynchroCommands, ProchainsSavesSetAsideFilesAndReportsAFailedSave) {
  Fixture f;
  fs::create_directories(f.tree / "G");
  const fs::path big = f.tree / "G/enorme.bin";
  {
    std::ofstream(big).close();
    std::error_code ec;
    fs::resize_file(big, kLargestFile + 1, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
  }
  write_text(f.tree / "G/petit.txt", "x");
  f.add(f.tree / "G");
  f.enable();

  f.data_dir_works = false;
  auto failed = prochains(f.synchro);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Dossier de données introuvable : en panne");
  EXPECT_EQ(f.registered, (std::vector<std::string>{(f.tree / "G/petit.txt").string()}));

  f.data_dir_works = true;
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items->size(), 1U);
  Register reread(fixed_data_dir(f.data.path()));
  EXPECT_EQ(state_of(reread).ecartes, (std::vector<std::string>{big.string()}));
}

// Every changing command holds one update lock from load to save, so an addition that waited
// for its picker does not wipe out changes made meanwhile, nor they it.
TEST(SynchroCommands, ConcurrentUpdatesAreAllKept) {
  Fixture f;
  constexpr int kRounds = 60;
  for (int i = 0; i < kRounds; ++i) fs::create_directories(f.tree / ("D" + std::to_string(i)));
  for (int i = 0; i < kRounds; ++i) write_text(f.tree / "M" / std::to_string(i), "x");
  f.add(f.tree / "M");
  std::thread adder([&] {
    for (int i = 0; i < kRounds; ++i) (void)ajouter_dossier(f.synchro, chosen(f.tree / ("D" + std::to_string(i))));
  });
  for (int i = 0; i < kRounds; ++i) (void)marquer_envoye(f.synchro, (f.tree / "M" / std::to_string(i)).string(), 1, 1);
  adder.join();
  const EtatBrut v = etat(f.synchro);
  EXPECT_EQ(v.dossiers.size(), static_cast<std::size_t>(kRounds) + 1U);
  EXPECT_EQ(v.total_envoyes, static_cast<std::uint64_t>(kRounds));
}

// A file that changes at every read is handed again at once, but not for ever: the walk goes on
// past it and finds it again at its next round.
TEST(SynchroCommands, AFileThatKeepsChangingDoesNotHoldTheWalk) {
  Fixture f;
  write_text(f.tree / "A/journal.log", "0");
  for (int i = 0; i < 40; ++i) write_text(f.tree / "A/B" / ("f" + std::to_string(i)), "x");
  f.add(f.tree / "A");
  f.enable();
  const std::string log = (f.tree / "A/journal.log").string();
  std::size_t handed = 0, others = 0;
  for (int batch = 0; batch < 10; ++batch) {
    auto items = prochains(f.synchro);
    ASSERT_TRUE(items.ok());
    if (items->empty()) break;
    for (const auto& a : *items) {
      if (a.chemin == log) {
        ++handed;
        write_text(log, std::string(handed + 1, 'x'));  // changed while it was read: not marked
        continue;
      }
      ++others;
      ASSERT_TRUE(marquer_envoye(f.synchro, a.chemin, a.taille, a.modifie).ok());
    }
  }
  EXPECT_EQ(handed, kMostHandings);
  EXPECT_EQ(others, 40U);
  // The next round of the walk lists it again.
  auto again = prochains(f.synchro);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 1U);
  EXPECT_EQ((*again)[0].chemin, log);
}

// Names that differ only in Unicode form or blanks at their ends reach one cloud name: each such
// file, and each file below such folders, is handed as a homonym; the others are not.
TEST(SynchroCommands, FilesOfOneCloudNameAreHandedAsHomonyms) {
  Fixture f;
  write_text(f.tree / "A/café.txt", "1");
  write_text(f.tree / "A/café.txt", "2");
  write_text(f.tree / "A/espace.txt", "3");
  write_text(f.tree / "A/espace.txt ", "4");
  write_text(f.tree / "A/Été/a.txt", "5");
  write_text(f.tree / "A/Été/b.txt", "6");
  write_text(f.tree / "A/seul.txt", "7");
  write_text(f.tree / "A/Seul.TXT", "8");  // the cloud keeps letter case: two names there
  f.add(f.tree / "A");
  f.enable();
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok());
  std::map<std::string, bool> homonym;
  for (const auto& a : *items) homonym[a.relatif] = a.homonyme;
  EXPECT_EQ(homonym, (std::map<std::string, bool>{{"café.txt", true}, {"café.txt", true}, {"espace.txt", true},
                                                   {"espace.txt ", true}, {"Été/a.txt", true},
                                                   {"Été/b.txt", true}, {"seul.txt", false}, {"Seul.TXT", false}}));
  EXPECT_NE(write_items(*items).find(R"("homonyme":true)"), std::string::npos);
}

// A first pass through many batches: each file comes in exactly one batch, in walk order, and
// the pass ends with an empty batch.
TEST(SynchroCommands, FirstPassListsEachFileOnce) {
  Fixture f;
  std::set<std::string> all;
  for (int d = 0; d < 12; ++d)
    for (int i = 0; i < 17; ++i) {
      const fs::path p = f.tree / "Racine" / ("d" + std::to_string(d)) / ("s" + std::to_string(i % 3)) / ("f" + std::to_string(i));
      write_text(p, "x");
      all.insert(p.string());
    }
  f.add(f.tree / "Racine");
  f.enable();
  std::set<std::string> seen;
  int batches = 0;
  for (;;) {
    auto items = prochains(f.synchro);
    ASSERT_TRUE(items.ok()) << items.error();
    if (items->empty()) break;
    ASSERT_LE(items->size(), kBatchSize);
    for (const auto& a : *items) EXPECT_TRUE(seen.insert(a.chemin).second) << a.chemin << " listed twice";
    f.mark_all(*items);
    ASSERT_LT(++batches, 100);
  }
  EXPECT_EQ(seen, all);
  EXPECT_EQ(batches, 7);  // 204 files
  // The pass is over; the next one walks again and finds nothing.
  EXPECT_TRUE(prochains(f.synchro)->empty());
}

// What the walk learnt is kept from one batch to the next, but not past what it no longer knows.
TEST(SynchroCommands, ResumedWalkFollowsChanges) {
  Fixture f;
  const auto batch = f.first_of_forty();
  ASSERT_EQ(batch.size(), 30U);
  const auto* first = &batch;

  // Files of a batch that were not reported sent come first in the next batch, read again: one
  // grew, one went away; the others were sent.
  const AEnvoyer grown = (*first)[0], gone = (*first)[1];
  for (std::size_t i = 3; i < first->size(); ++i)
    ASSERT_TRUE(marquer_envoye(f.synchro, (*first)[i].chemin, (*first)[i].taille, (*first)[i].modifie).ok());
  write_text(grown.chemin, "plus long");
  fs::remove(gone.chemin);
  auto second = prochains(f.synchro);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 12U);  // two carried over, ten new
  EXPECT_EQ((*second)[0].chemin, grown.chemin);
  EXPECT_EQ((*second)[0].taille, 9U);
  EXPECT_EQ((*second)[1].chemin, (*first)[2].chemin);
  for (const auto& a : *second) EXPECT_NE(a.chemin, gone.chemin);

  // Forgetting everything starts the walk over: every file is listed again.
  ASSERT_TRUE(oublier(f.synchro).ok());
  auto again = prochains(f.synchro);
  ASSERT_EQ(again->size(), 30U);
  f.mark_all(*again);
  EXPECT_EQ(prochains(f.synchro)->size(), 9U);

  // A folder added mid-walk is walked too, from the top.
  write_text(f.tree / "B/b.txt", "b");
  f.add(f.tree / "B");
  auto with_b = prochains(f.synchro);
  ASSERT_TRUE(with_b.ok());
  EXPECT_EQ(std::count_if(with_b->begin(), with_b->end(), [](const AEnvoyer& a) { return a.dossier == "B"; }), 1);
}

// Between two batches the register's marks decide what comes back: a file whose last mark
// carried the fingerprint it was listed with is done, any other is read again, and a file of the
// folder being walked that was marked before the walk reached it is not listed.
TEST(SynchroCommands, MarksBetweenBatchesDecideWhatComesBack) {
  Fixture f;
  const auto batch = f.first_of_forty();
  ASSERT_EQ(batch.size(), 30U);
  const auto* first = &batch;
  std::set<std::string> listed;
  for (const auto& a : *first) listed.insert(a.chemin);
  struct Case {
    std::vector<std::uint64_t> marked_sizes;  // the sizes the marks carried, in order (0: as listed)
    bool again;
  };
  const std::vector<Case> cases = {
      {{0}, false}, {{7}, true}, {{0, 7}, true}, {{7, 0}, false}, {{}, true},
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < first->size(); ++i) {
    const AEnvoyer& a = (*first)[i];
    const Case& c = i < cases.size() ? cases[i] : cases[0];
    for (std::uint64_t size : c.marked_sizes)
      ASSERT_TRUE(marquer_envoye(f.synchro, a.chemin, size ? size : a.taille, a.modifie).ok());
    if (c.again) expected.push_back(a.chemin);
  }
  std::string ahead;
  for (int i = 0; i < 40 && ahead.empty(); ++i)
    if (const std::string p = (f.tree / "A" / ("f" + std::to_string(i))).string(); !listed.contains(p)) ahead = p;
  const auto fp = fingerprint_of(ahead);
  ASSERT_TRUE(fp.has_value());
  ASSERT_TRUE(marquer_envoye(f.synchro, ahead, fp->taille, fp->modifie).ok());

  auto second = prochains(f.synchro);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), expected.size() + 9U);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*second)[i].chemin, expected[i]);
  for (const auto& a : *second) EXPECT_NE(a.chemin, ahead);
}

// Files the cloud could not take are set aside by name, and the files after them still go.
TEST(SynchroCommands, NamesTheCloudRefusesAreSetAsideAndTheRestGoes) {
  Fixture f;
  write_text(f.tree / "A/Réunion 10:30.txt", "x");
  write_text(f.tree / "A/Que faire?/dedans.txt", "x");
  write_text(f.tree / "A/latin1-\xE9t\xE9.txt", "x");
  write_text(f.tree / "A/bien.txt", "x");
  f.add(f.tree / "A");
  f.enable();
  auto items = prochains(f.synchro);
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1U);
  EXPECT_EQ((*items)[0].relatif, "bien.txt");
  const std::string a = (f.tree / "A").string();
  // Each with the cloud's own sentence for its name, which names the character.
  const auto refused = [](const char* c) {
    return std::string(kReasonSeparator) + "Ce nom contient le caractère « " + c + " », que les fichiers partagés ne peuvent pas porter.";
  };
  const std::set<std::string> expected = {a + "/Réunion 10:30.txt" + refused(":"), a + "/Que faire?" + refused("?"),
                                          a + "/latin1-\uFFFDt\uFFFD.txt" + std::string(kReasonSeparator) +
                                              std::string(kNotUtf8Reason)};
  const EtatBrut v = etat(f.synchro);
  EXPECT_EQ(std::set<std::string>(v.ecartes.begin(), v.ecartes.end()), expected);
  for (const auto& entry : v.ecartes) EXPECT_TRUE(set_aside_path(entry).starts_with(a + "/")) << entry;
  // Written with the walk's end, and only once however many passes follow.
  f.mark_all(*items);
  EXPECT_TRUE(prochains(f.synchro)->empty());
  EXPECT_TRUE(prochains(f.synchro)->empty());
  Register reread(fixed_data_dir(f.data.path()));
  EXPECT_EQ(state_of(reread).ecartes.size(), 3U);
}

// The commands hand out the register's view, and while a damage notice has not been in one, no
// mark nor setting clears it.
TEST(SynchroCommands, DamageNoticeIsClearedOnlyAfterItWasShown) {
  Fixture f;
  // Damaged by a folder it cites that no dialog could have added; the other one is still tracked.
  const std::string a = (f.tree / "A").string();
  write_text(f.tree / "A/a", "x");
  write_text(f.tree / "A/b", "x");
  write_text(f.data / "synchro-dossiers.json",
             R"({"reglages":{"actif":false,"destination":"/NorvelSuite"},"dossiers":[{"chemin":")" + a +
                 R"(","nom":"A"},{"chemin":")" + a + R"(/../B","nom":"B"}],"envoyes":{},"derniere_erreur":null,)"
                 R"("dernier_passage":0,"ecartes":[]})");
  ASSERT_TRUE(marquer_envoye(f.synchro, a + "/a", 1, 1).ok());
  ASSERT_TRUE(signaler_erreur(f.synchro, "Réseau coupé").ok());
  const EtatBrut shown = etat(f.synchro);
  ASSERT_TRUE(shown.derniere_erreur.has_value());
  EXPECT_TRUE(shown.derniere_erreur->starts_with("Le registre de synchronisation était endommagé"))
      << *shown.derniere_erreur;
  ASSERT_TRUE(marquer_envoye(f.synchro, a + "/b", 1, 1).ok());
  EXPECT_FALSE(etat(f.synchro).derniere_erreur.has_value());
}

// Another user's register, or a full descriptor table: the commands answer the reason and change
// nothing, and once the register reads again everything it held is there.
TEST(SynchroCommands, UnreadableRegisterIsReportedAndNothingIsWritten) {
  Fixture f;
  write_text(f.tree / "A/x.txt", "x");
  f.add(f.tree / "A");
  f.enable();
  ASSERT_TRUE(marquer_envoye(f.synchro, (f.tree / "A/x.txt").string(), 1, 1).ok());
  const std::string before = synchro_test::read_text(f.data / "synchro-dossiers.json");

  Synchro later(Services{fixed_data_dir(f.data.path()), nullptr, nullptr});
  EtatBrut view;
  shell::Result<void> mark, error;
  shell::Result<std::vector<AEnvoyer>> items = std::vector<AEnvoyer>{};
  shell::Result<EtatBrut> forgot = EtatBrut{};
  {
    synchro_test::FullDescriptorTable full;
    view = etat(later);
    items = prochains(later);
    mark = marquer_envoye(later, "/y", 1, 1);
    error = signaler_erreur(later, "Réseau coupé");
    forgot = oublier(later);
  }
  ASSERT_TRUE(view.derniere_erreur.has_value());
  EXPECT_TRUE(view.derniere_erreur->starts_with("Le registre de synchronisation n’a pas pu être lu (")) << *view.derniere_erreur;
  EXPECT_TRUE(view.dossiers.empty());
  for (const std::string* text : {items.ok() ? nullptr : &items.error(), mark.ok() ? nullptr : &mark.error(),
                                  error.ok() ? nullptr : &error.error(), forgot.ok() ? nullptr : &forgot.error()}) {
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, *view.derniere_erreur);
  }
  EXPECT_EQ(synchro_test::read_text(f.data / "synchro-dossiers.json"), before);
  const EtatBrut back = etat(later);
  EXPECT_EQ(back.total_envoyes, 1U);
  EXPECT_EQ(back.dossiers.size(), 1U);
  EXPECT_FALSE(back.derniere_erreur.has_value());
}

// A small file read whole is handed over only when it is, once read, what the walk saw: a write
// that lands during the read keeps its bytes from being sent as that file.
TEST(SynchroCommands, LireIntactChecksTheFileOnceRead) {
  Fixture f;
  const fs::path file = f.tree / "A" / "note.txt";
  write_text(file, "avant");
  const Empreinte seen = *fingerprint_of(file.string());
  std::function<void()> during;
  const auto reader = [&](std::string_view path, std::uint64_t offset, std::uint64_t length) -> shell::Result<shell::ByteBuffer> {
    if (path != file.string()) return shell::Err{"Ce fichier n’a pas été choisi dans NorvelSuite."};
    std::string text = synchro_test::read_text(file);
    if (during) during();
    return shell::ByteBuffer(text.substr(offset, length));
  };
  Synchro s(Services{fixed_data_dir(f.data.path()), nullptr, nullptr, {}, reader});

  auto whole = lire_intact(s, file.string(), seen);
  ASSERT_TRUE(whole.ok()) << whole.error();
  ASSERT_TRUE(whole->has_value());
  EXPECT_EQ(std::string((*whole)->data(), (*whole)->data() + (*whole)->size()), "avant");

  during = [&] { write_text(file, "après, plus long"); };
  auto changed = lire_intact(s, file.string(), seen);
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(changed->has_value());

  during = [&] { fs::remove(file); };
  write_text(file, "avant");
  auto gone = lire_intact(s, file.string(), *fingerprint_of(file.string()));
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());

  auto refused = lire_intact(s, (f.tree / "B").string(), seen);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Ce fichier n’a pas été choisi dans NorvelSuite.");
}

TEST(SynchroCommands, ReglagesArgument) {
  struct Case {
    const char* json;
    bool ok;
    std::optional<bool> actif;
    std::optional<std::string> destination;
  };
  const Case cases[] = {
      {R"({})", true, std::nullopt, std::nullopt},
      {R"({"actif":true})", true, true, std::nullopt},
      {R"({"actif":null,"destination":"/D","autre":1})", true, std::nullopt, "/D"},
      {R"({"actif":"oui"})", false, std::nullopt, std::nullopt},
      {R"({"destination":3})", false, std::nullopt, std::nullopt},
      {R"(null)", false, std::nullopt, std::nullopt},
      {R"([true])", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = modification_reglages_from_json(nlohmann::json::parse(c.json));
    ASSERT_EQ(m.ok(), c.ok) << c.json;
    if (!m.ok()) continue;
    EXPECT_EQ(m->actif, c.actif) << c.json;
    EXPECT_EQ(m->destination, c.destination) << c.json;
  }
}

}  // namespace
