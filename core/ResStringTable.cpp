/*
 * Holds the German texts under numeric ids and looks them up by binary search. The table is built
 * once, on first use, and stays unchanged from then on, so lookups share it without copying. A
 * lookup by id yields either a view of the table's text or nothing. The one-argument ResString
 * passes that result on to the two-argument overload, with an empty view for an id that has no
 * German text. The search relies on the entries standing in ascending order of id.
 */
#include "core/ResStringTable.h"

#include "core/ResStrings.h"

#include <algorithm>

// Hands out a reference to the one shared table, so callers can iterate over it or search it
// without a copy. Texts are stored raw: a "%s", as in 60999, is still in place when a caller gets
// it. Some texts end in a colon and a space, such as 61201, or carry spaces on both sides, such as
// 62404; these belong to the text and must survive editing.
const std::vector<TResStringEntry>& GermanResStrings() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even with several threads. It also makes the table usable from other static
    // initialisers. New entries must go in at their place by id, each id once: nothing sorts or
    // checks the list, and an entry out of order can make lookups miss it or its neighbours. Long
    // texts are split into adjacent literals, which the compiler joins without a separator, so the
    // space at the break has to be inside the quotes, as in 62008.
    static const std::vector<TResStringEntry> table = {
        {60999, "Fehler (Code %s)"},
        {61000, "Kein Fehler"},
        {61040, "Kommunikationsproblem mit dem Server (Code %s). Bitte versuchen Sie es später noch einmal."},
        {61045, "Es konnte keine Verbindung zu dem eingetragenen Proxy-Server aufgebaut werden. Bitte überprüfen Sie Ihre Netzwerkverbindung."},
        {61046, "Die Verbindung ins Internet ist nicht zustande gekommen. Bitte überprüfen Sie Ihre Netzwerkverbindung. "},
        {61047, "Es konnte keine Session mit dem Server hergestellt werden."},
        {61050, "Die von Ihnen ausgewählte Versandart ist zur Zahlungsart nicht kompatibel. Bitte passen Sie Ihre Eingabe an."},
        {61051, "Probleme bei der Internetverbindung verhindern die korrekte Datenübertragung. Bitte stellen Sie die Verbindung wieder her und versuchen Sie es erneut."},
        {61100, "Interner Server-Fehler bei der Single Sign-On Autorisierung."},
        {61101, "Die eingegebene Nummer Ihrer Bonuskarte ist ungültig. Bitte wiederholen Sie Ihre Eingabe."},
        {61103, "Login fehlgeschlagen. Bitte überprüfen Sie Ihre Eingaben."},
        {61104, "Es existiert bereits ein Benutzer mit dieser eMail-Adresse. Bitte verwenden Sie eine andere."},
        {61106, "Die angegebene Postleitzahl ist ungültig"},
        {61109, "Unbekannte Gutschein-Nummer."},
        {61110, "Unbekannter Benutzer. Bitte überprüfen Sie Ihre eMail-Adresse."},
        {61111, "Ihre Antwort ist nicht korrekt. Bitte überprüfen Sie Ihre Eingabe und achten Sie dabei auf die korrekte Schreibweise."},
        {61112, "Abbruch durch Benutzer"},
        {61113, "Die angegebene E-Mail-Adresse ist ungültig"},
        {61114, "Fehler bei der Auswahl der Lieblingsfiliale."},
        {61115, "Gutschein wurde bereits verwendet."},
        {61116, "Diese Client-Version ist veraltet. Bitte aktualisieren Sie Ihre Software."},
        {61132, "Die KreditkartenDaten sind ungültig."},
        {61133, "Dieser Kreditkartendatentyp wird nicht mehr unterstützt."},
        {61150, "Die Kreditkartennummer ist zu kurz"},
        {61151, "Die Kreditkartendaten sind ungültig"},
        {61152, "Die CVV-/CVC-Nummer ist zu kurz"},
        {61153, "Bitte geben Sie Ihre Kreditkartendaten ein."},
        {61154, "Die angegebene Kontonummer ist ungültig"},
        {61155, "Die angegebene Bankleitzahl ist ungültig"},
        {61179, "Diese Zahlart steht Ihnen nicht zur Verfügung - begleichen Sie bitte Ihre offenen Rechnungen!"},
        {61201, "Funktion \"PopulateFields\" schlägt fehl: "},
        {61202, "Funktion \"DeleteFormat\" schlägt fehl: "},
        {61205, "Interner Fehler beim Einfügen des Produkts."},
        {61206, "Funktion \"CartHandling\" schlägt fehl: "},
        {61207, "Beim Aktualisieren der Preisliste ist ein Fehler aufgetreten. Es werden weiterhin die alten Preise angezeigt. Um aktuelle Preise zu erhalten müssen Sie den Vorgang wiederholen."},
        {61208, "XML-Datei korrupt: "},
        {61209, "Der Warenkorb konnte nicht berechnet werden. Bitte versuchen Sie es später noch mal."},
        {61210, "Die Bestellübersicht konnte nicht geladen werden. Bitte versuchen Sie es später noch mal."},
        {61211, "Datei konnte nicht geöffnet werden"},
        {61212, "Es steht nicht mehr genügend Arbeitsspeicher zur Verfügung"},
        {61213, "Der verfügbare Arbeitsspeicher wird knapp. Bitte schließen Sie ihre Bestellung ab"},
        {61214, "Die Preisinformationen sind möglicherweise veraltet. Möchten Sie die Preise jetzt online aktualisieren?"},
        {61215, "Der Warenkorb konnte nicht gespeichert werden!"},
        {61300, "Die Zahlungsart wird nicht unterstützt."},
        {61400, "Das Bild konnte nicht geöffnet werden."},
        {61500, "Byte"},
        {61501, "kB"},
        {61502, "MB"},
        {61503, "%s %s"},
        {62000, "Vantogo"},
        {62001, "Initialisieren der Ordner..."},
        {62002, "Lesen der Konfiguration..."},
        {62003, "Erzeugen des Hauptfensters..."},
        {62004, "Initialisieren der Befehle ..."},
        {62005, "Lesen der Produktdaten..."},
        {62006, "Initialisieren der Grafik..."},
        {62007, "Initialisieren des Protokolls..."},
        {62008, "Schwerwiegender Fehler! Die Produktdaten sind ungültig. Um mit der Anwendung weiterzuarbeiten "
                "müssen Sie sie aktualisieren."},
        {62009, "Produktdaten werden geladen..."},
        {62021, "€"},
        {62022, "&nbsp;&euro;"},
        {62030, "Übersicht"},
        {62031, "Warenkorb"},
        {62032, "Preisliste"},
        {62033, "Einstellungen"},
        {62034, "Webseite"},
        {62035, "Update"},
        {62036, "Hilfe"},
        {62037, "Bildverwaltung"},
        {62038, "Einführung"},
        {62039, "Schließen"},
        {62040, "Ihre Abzüge bzw. Produkte befinden sich im Warenkorb. Von dort können Sie diese weiterbearbeiten "
                "oder bestellen."},
        {62041, "Fotobuch-Dateien"},
        {62045, "Der eingegebene Text ist ungültig."},
        {62400, "Ja"},
        {62401, "Nein"},
        {62402, "OK"},
        {62403, "Abbrechen"},
        {62404, " Wiederholen "},
        {62405, "Ignorieren"},
        {62406, "Speichern"},
        {62407, "Nicht speichern"},
        {62408, "Schließen"},
        {62409, "Weiter"},
        {62410, "Aktualisieren"},
        {62411, "Überspringen"},
        {62420, "Warnung"},
        {62421, "Fehler"},
        {62422, "Informationen"},
        {62423, "Bestätigung"},
        {62424, "Hinweis"},
        {62425, "Tipp"},
        {62440, "Bitte warten..."},
        {62441, "Derzeit werden Daten mit dem Server ausgetauscht. Bitte haben Sie ein wenig Geduld..."},
        {62442, "Die Bilddaten werden berechnet. Je nach Größe des Bildes und Rechnergeschwindigkeit kann dies eine "
                "Weile dauern. Bitte haben Sie ein wenig Geduld..."},
        {62443, "Die ausgewählten Bilder werden in den Warenkorb kopiert. Dieser Vorgang kann je nach Größe und Menge "
                "der Bilder längere Zeit dauern. Bitte haben Sie ein wenig Geduld..."},
        {62444, "Die Bilddaten werden berechnet. Bitte haben sie ein wenig Geduld..."},
        {62460, "Preisinformation"},
        {62461, "So erreichen Sie einen Preisvorteil"},
        {62462, "Sparhinweise anzeigen"},
        {62463, "Bestellung anpassen"},
        {62464, "Bestellung fortsetzen"},
        {62470, "Vorschau"},
        {62480, "Einführung"},
        {62481, "Dieses Fenster beim Start anzeigen."},
        {310101, "Hersteller"},
        {310102, "Kameramodell"},
        {310103, "Aufgenommen am"},
        {310104, ": "},
        {310105, "Stichworte"},
        {310106, ", "},
        {311401, "JPG2000 Konvertierer nicht gefunden"},
        {311402, "JPG2000 Konvertierungsfehler"},
        {410701, "%s-Dateien"},
    };
    return table;
}

// Returns an empty optional for an id that is not in the table, which lets a caller tell this from
// a text. The characters are not copied; the view points at data that lives as long as the
// program's static objects.
std::optional<std::string_view> GermanResString(int id) {
    // Binding by reference matters: a plain auto would copy the whole vector on each lookup.
    const auto& table = GermanResStrings();
    // Finds the first entry whose id is not less than the one sought. For 61047 that is the entry
    // itself; for 61048, which has none, it is the next higher one, 61050.
    auto it = std::lower_bound(table.begin(), table.end(), id, [](const TResStringEntry& e, int v) { return e.Id < v; });
    // The end test must come first, since an id above the last one, such as 410702, gives an
    // iterator that may not be dereferenced. The second test rejects a mere neighbour, such as
    // 61050 found for 61048.
    if (it == table.end() || it->Id != id)
        return std::nullopt;
    return it->Text;
}

// Convenience form for callers that have only the id; the German text from the table goes along as
// the second argument.
std::string ResString(int id) {
    auto german = GermanResString(id);
    // Two arguments select the other overload, so this does not call itself. No text in the table
    // is empty, so an empty view here means that the id has no entry.
    return ResString(id, german ? *german : std::string_view());
}
