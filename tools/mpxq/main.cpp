// mpxq: asks the model database questions from the command line, the way a host printer
// driver asks them, and says why the answers came out as they did.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "answer.h"
#include "cli.h"
#include "datasheet.h"
#include "datasheet_page.h"
#include "decompiler.h"
#include "drv_keys.h"
#include "exit_status.h"
#include "explain.h"
#include "image.h"
#include "job.h"
#include "key_catalog.h"
#include "modeldb_client.h"
#include "modes.h"
#include "printer_commands.h"
#include "printer_store.h"
#include "settings.h"
#include "text.h"

namespace {

using mpxq::Category;
using mpxq::CategoryInfo;
using mpxq::ModelDb;
using mpxq::Query;
using tools::ToolError;
using tools::UsageError;

// Options that every subcommand calling AddCommon binds to. Only one subcommand runs per
// invocation, so all of them can share one instance. An empty library string is passed to
// ModelDb::Load unchanged.
struct Common {
  std::string library;
  bool json = false;
};

// The key and category exactly as typed for query and explain. ParseKey validates them and turns
// them into a Query. An empty category means none was given.
struct KeyOptions {
  std::string key;
  std::string category;
};

// With settingsPositional true (query and explain), N=V settings follow the key as positional
// arguments. With false (job, which has no key), they come through repeated --set options. Every
// subcommand writes into the same SettingOptions, so only the fields of the parsed subcommand
// carry values.
void AddSettingOptions(CLI::App* command, mpxq::SettingOptions* options, bool settingsPositional) {
  if (settingsPositional) {
    command->add_option("settings", options->assignments,
                        "settings as N=V (setting N gets value V)");
  } else {
    command->add_option("--set", options->assignments, "a setting as N=V")->type_name("N=V");
  }
  command->add_option("-s,--string", options->strings, "context string at position P, as P=TEXT")
      ->type_name("P=TEXT");
  command->add_option("-p,--printer", options->printer, "printer name in the spooler stand-in");
  command->add_option("--paper", options->paper,
                      "Drv paper size: dimensions (210x297mm, 8.5x11in), an id or user");
  command->add_option("--media", options->media, "Drv media id, or default");
  command->add_option("--quality", options->quality, "Drv quality (setting 8), or default");
  command->add_option("--width", options->width,
                      "width of the user-defined paper size (100mm, 4in)");
  command->add_option("--length", options->length, "length of the user-defined paper size");
  command->add_flag("--borderless", options->borderless,
                    "print without margins (Drv setting 81 = 1)");
  // CLI11 rejects a count outside 0 to 4096 during parsing, before ApplySettings ever sees it.
  command
      ->add_option("--settings-count", options->settingCount,
                   "number of settings passed (default: the category's; 0 passes none)")
      ->check(CLI::Range(0, 4096));
}

void AddCommon(CLI::App* command, Common* common) {
  command->add_flag("--json", common->json, "print JSON for scripts");
  command->add_option("--library", common->library,
                      "the libmodeldb to load (default: the one installed beside this tool)");
}

// Any load failure becomes a ToolError carrying the loader's own message, so a handler never
// receives a half-loaded database. The ModelDb is returned by value and lives as long as the
// calling handler.
ModelDb LoadDb(const Common& common) {
  ModelDb db;
  std::string error;
  if (!db.Load(common.library, &error)) throw ToolError("cannot load libmodeldb: " + error);
  return db;
}

// Decimal and 0x hex are both accepted, within 0 to 0xFFFF. For example "0x1018" and "4120" give
// the same key.
Query ParseKey(const KeyOptions& options) {
  const std::optional<int64_t> key = tools::ParseIntegerIn(options.key, 0, 0xFFFF);
  if (!key)
    throw UsageError("a key is a number from 0 to 0xFFFF (decimal or 0x hex), not \"" +
                     options.key + "\"");
  Query query;
  query.key = static_cast<uint16_t>(*key);
  // Without --category, the key chooses its own category. With it, the named category is used and
  // the key is asked through that category instead.
  query.category = options.category.empty() ? mpxq::CategoryOfKey(query.key)
                                            : mpxq::FindCategory(options.category);
  // A null category has two causes, so the message depends on whether a name was given. Either the
  // key has no category, or the name matched none.
  if (query.category == nullptr) {
    throw UsageError(options.category.empty()
                         ? "key " + tools::HexNumber(query.key) +
                               " names no category (its high four bits are 7 or more)"
                         : "unknown category \"" + options.category +
                               "\" (root, drv, lm, mnt, pa, sm, internal)");
  }
  return query;
}

// Builds a one-line summary of what will be passed to the library. When passSettings is false it
// prints "none" whatever the vector holds. Strings are listed with their position, so strings
// {"A4"} read as `strings 0="A4"`.
std::string ContextLine(const Query& query) {
  std::string line =
      "settings " + (query.passSettings ? mpxq::NonZeroSettings(query) + " (" +
                                              std::to_string(query.settings.size()) + " passed)"
                                        : std::string("none"));
  if (query.passStrings) {
    line += ", strings";
    for (size_t i = 0; i < query.strings.size(); ++i)
      line += " " + std::to_string(i) + "=\"" + query.strings[i] + "\"";
  } else {
    line += ", no context strings";
  }
  line += query.printerName ? ", printer \"" + tools::Utf16ToUtf8(*query.printerName) + "\""
                            : ", no printer";
  return line;
}

// Only non-zero settings are written, keyed by their index. For example settings {0, 0, 3} become
// {"2": 3}. setting_count is 0 when settings are not passed, even if the vector is filled. The
// category pointer is dereferenced, so a Query from ParseKey or FindCategory("drv") is expected.
nlohmann::json QueryJson(const Query& query) {
  nlohmann::json settings = nlohmann::json::object();
  for (size_t i = 0; i < query.settings.size(); ++i) {
    if (query.settings[i] != 0) settings[std::to_string(i)] = query.settings[i];
  }
  nlohmann::json out = {{"category", query.category->label},
                        {"key", query.key},
                        {"setting_count", query.passSettings ? query.settings.size() : 0},
                        {"settings", settings}};
  if (query.passStrings) out["strings"] = query.strings;
  if (query.printerName) out["printer"] = tools::Utf16ToUtf8(*query.printerName);
  return out;
}

void PrintNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::cout << "  " << note << "\n";
}

// Standard output is flushed first, so any listing already written comes out before the error on
// stderr when both reach one terminal. Every caller gets kExitFailure back.
int FailureStatus(const Query& query, int32_t status) {
  std::cout.flush();
  std::cerr << "mpxq: " << mpxq::KeyLabel(*query.category, query.key) << " answered status "
            << status << " (" << mpxq::StatusName(status) << ")\n";
  return tools::kExitFailure;
}

// ---- query ----------------------------------------------------------------------------------

int RunQuery(const Common& common, const KeyOptions& keyOptions,
             const mpxq::SettingOptions& options, bool raw) {
  Query query = ParseKey(keyOptions);
  // Keys whose category has no export cannot go through db.Ask. They are rejected before the
  // library is loaded.
  if (query.category->exportName == nullptr) {
    throw UsageError(
        "internal keys (0x5000-0x5FFF) are answered by no export; \"mpxq explain\" evaluates them");
  }
  const ModelDb db = LoadDb(common);
  // Fills the query's settings, strings and printer from the options. The returned notes are only
  // printed, never acted on.
  const std::vector<std::string> notes = mpxq::ApplySettings(db, options, false, &query);
  std::vector<uint8_t> answer;
  const int32_t status = db.Ask(query, &answer);
  // In raw mode, stdout carries nothing but the answer's bytes, even when the status is a failure.
  // The failure message goes to stderr through FailureStatus.
  if (raw) {
    std::cout.write(reinterpret_cast<const char*>(answer.data()),
                    static_cast<std::streamsize>(answer.size()));
    return status == MPX_OK ? tools::kExitOk : FailureStatus(query, status);
  }
  // The shape is chosen from the query alone, not from the bytes, so a failed answer still has a
  // shape. It is only used when the status is MPX_OK.
  const mpxq::ShapeInfo shape = mpxq::ClassifyAnswer(query);
  if (common.json) {
    nlohmann::json out = QueryJson(query);
    out["export"] = query.category->exportName;
    out["status"] = status;
    out["status_name"] = mpxq::StatusName(status);
    out["notes"] = notes;
    // Size and decoded answer appear only for MPX_OK. On failure the JSON keeps the status fields
    // and notes.
    if (status == MPX_OK) {
      out["size"] = answer.size();
      out["answer"] = mpxq::AnswerJson(shape, answer);
    }
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << mpxq::KeyLabel(*query.category, query.key) << " through "
              << query.category->exportName << "\n";
    std::cout << ContextLine(query) << "\n";
    PrintNotes(notes);
    std::cout << "status " << status << " (" << mpxq::StatusName(status) << ")";
    if (status == MPX_OK) {
      std::cout << ", " << answer.size() << " bytes: " << mpxq::ShapeName(shape.shape) << " ("
                << shape.source << ")\n"
                << mpxq::AnswerListing(shape, answer);
    } else {
      std::cout << "\n";
    }
  }
  return status == MPX_OK ? tools::kExitOk : FailureStatus(query, status);
}

// ---- explain --------------------------------------------------------------------------------

int RunExplain(const Common& common, const KeyOptions& keyOptions,
               const mpxq::SettingOptions& options) {
  // Unlike query, explain accepts keys without an export, since Explain evaluates the query
  // itself.
  Query query = ParseKey(keyOptions);
  const ModelDb db = LoadDb(common);  // symbolic settings are resolved through the exports
  const std::vector<std::string> notes = mpxq::ApplySettings(db, options, false, &query);
  // Explain receives only the query, not the database handle. The status and answer shown here
  // come from its own evaluation, not from db.Ask.
  const mpxq::Explanation explanation = mpxq::Explain(query);
  const mpxq::ShapeInfo shape = mpxq::ClassifyAnswer(query);
  if (common.json) {
    nlohmann::json out = QueryJson(query);
    out["status"] = explanation.status;
    out["status_name"] = mpxq::StatusName(explanation.status);
    // Only the evaluations list is copied from the explanation's JSON. Status and answer are set
    // from the explanation's fields directly.
    out["evaluations"] = explanation.json["evaluations"];
    if (explanation.status == MPX_OK) out["answer"] = mpxq::AnswerJson(shape, explanation.answer);
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << mpxq::KeyLabel(*query.category, query.key) << "\n" << ContextLine(query) << "\n";
    PrintNotes(notes);
    std::cout << explanation.listing;
    std::cout << "status " << explanation.status << " (" << mpxq::StatusName(explanation.status)
              << ")";
    if (explanation.status == MPX_OK) {
      std::cout << ", " << explanation.answer.size() << " bytes:\n"
                << mpxq::AnswerListing(shape, explanation.answer);
    } else {
      std::cout << "\n";
    }
  }
  return explanation.status == MPX_OK ? tools::kExitOk : FailureStatus(query, explanation.status);
}

// ---- job ------------------------------------------------------------------------------------

int RunJob(const Common& common, mpxq::SettingOptions options,
           const std::vector<std::string>& keyTexts, const std::string& output) {
  // A job always asks through the Drv category. Options are taken by value because this handler
  // changes nothing the caller keeps.
  Query query;
  query.category = mpxq::FindCategory("drv");
  std::vector<uint16_t> keys;
  for (const std::string& text : keyTexts) {
    // Each --keys value must lie within the command-sequence range (4120 to 4125 per the message).
    // A key outside it ends the run with a usage error before the library is loaded.
    const std::optional<int64_t> key = tools::ParseIntegerIn(text, answers::drv::kFirstSequenceKey,
                                                             answers::drv::kLastSequenceKey);
    if (!key)
      throw UsageError("--keys takes command-sequence keys 4120-4125, not \"" + text + "\"");
    keys.push_back(static_cast<uint16_t>(*key));
  }
  // No --keys at all falls back to DefaultJobKeys, in its own order.
  if (keys.empty()) keys = mpxq::DefaultJobKeys();
  const ModelDb db = LoadDb(common);
  const std::vector<std::string> notes = mpxq::ApplySettings(db, options, true, &query);
  const mpxq::JobHeader job = mpxq::BuildJobHeader(db, query, keys);

  // "-" means stdout. An empty output means the header is listed but its bytes are written
  // nowhere.
  const bool toStdout = output == "-";
  // Bytes are written only when every part of the header answered. An incomplete header writes
  // nothing, not even a truncated file.
  if (job.complete && !output.empty()) {
    if (toStdout) {
      std::cout.write(reinterpret_cast<const char*>(job.bytes.data()),
                      static_cast<std::streamsize>(job.bytes.size()));
      std::cout.flush();
    } else {
      // If the file cannot be opened, the write fails and the flush check below reports it. An
      // unwritable path therefore ends in a ToolError, not silence.
      std::ofstream out(output, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(job.bytes.data()),
                static_cast<std::streamsize>(job.bytes.size()));
      if (!out.flush()) throw ToolError("cannot write " + output);
    }
  }
  // With the bytes on stdout the listing goes to stderr.
  std::ostream& listing = toStdout ? std::cerr : std::cout;
  // JSON reports "output" only when the bytes were actually written, that is, with a non-empty
  // output and a complete job.
  if (common.json) {
    nlohmann::json out = QueryJson(query);
    out["notes"] = notes;
    out["job"] = mpxq::JobJson(job);
    if (!output.empty() && job.complete) out["output"] = output;
    listing << out.dump(2) << "\n";
  } else {
    listing << ContextLine(query) << "\n";
    for (const std::string& note : notes) listing << "  " << note << "\n";
    listing << mpxq::JobListing(job);
    if (!output.empty() && !toStdout && job.complete) {
      listing << "\nwrote " << job.bytes.size() << " bytes to " << output << "\n";
    }
  }
  if (job.complete) return tools::kExitOk;
  // After an incomplete job, each part whose status is not MPX_OK is reported on its own line.
  // MPX_ERR_CONTEXT adds a hint to name a printer with --printer.
  for (const mpxq::JobPart& part : job.parts) {
    if (part.status == MPX_OK) continue;
    std::cerr << "mpxq: Drv key " << part.key << " answered status " << part.status << " ("
              << mpxq::StatusName(part.status) << ")";
    if (part.status == MPX_ERR_CONTEXT) std::cerr << "; it reads printer data: give --printer NAME";
    std::cerr << "\n";
  }
  if (!output.empty()) std::cerr << "mpxq: the job header is incomplete; nothing was written\n";
  return tools::kExitFailure;
}

// ---- modes, keys, dump ----------------------------------------------------------------------

int RunModes(const Common& common) {
  // Modes are listed from default Drv settings built by ApplySettings with no user options. Its
  // notes are discarded here.
  const ModelDb db = LoadDb(common);
  Query query;
  query.category = mpxq::FindCategory("drv");
  mpxq::SettingOptions options;
  options.paper = "";
  mpxq::ApplySettings(db, options, true, &query);
  const std::vector<mpxq::PrintMode> modes = mpxq::SupportedModes(db, query);
  if (common.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const mpxq::PrintMode& m : modes) {
      list.push_back({{"engine", m.engine},
                      {"colour", m.colour},
                      {"media", m.media},
                      {"borderless", m.borderless},
                      {"quality", m.quality},
                      {"mode", m.modeValues},
                      {"resolution", m.resolution}});
    }
    std::cout << nlohmann::json{{"count", modes.size()}, {"modes", list}}.dump(2) << "\n";
    // An empty mode list counts as a failure in both JSON and text output.
    return modes.empty() ? tools::kExitFailure : tools::kExitOk;
  }
  // The header's second row gives the setting number behind each column. The key 4117 column shows
  // each mode's modeValues list.
  std::printf("%zu supported print modes\n", modes.size());
  std::printf("  engine  colour     media  borderless  quality   key 4117         resolution\n");
  std::printf("  (s. 4)  (s. 9)    (s. 5)     (s. 81)   (s. 8)\n");
  for (const mpxq::PrintMode& m : modes) {
    std::string values = "[";
    for (size_t i = 0; i < m.modeValues.size(); ++i)
      values += (i ? ", " : "") + std::to_string(m.modeValues[i]);
    values += "]";
    // Fewer than two resolution values print "-". Otherwise {600, 300} prints "600 x 300".
    const std::string resolution =
        m.resolution.size() >= 2
            ? std::to_string(m.resolution[0]) + " x " + std::to_string(m.resolution[1])
            : "-";
    // Colour value 0 prints "colour" and any other value "greyscale". Borderless prints "yes" for
    // any non-zero value.
    std::printf("  %6d  %-9s %6d  %-10s  %7d   %-16s %s\n", m.engine,
                m.colour == 0 ? "colour" : "greyscale", m.media, m.borderless != 0 ? "yes" : "no",
                m.quality, values.c_str(), resolution.c_str());
  }
  return modes.empty() ? tools::kExitFailure : tools::kExitOk;
}

// Unlike query and explain, this takes a category name rather than a key, and it never loads the
// library.
int RunKeys(const Common& common, const std::string& categoryName) {
  const CategoryInfo* category = mpxq::FindCategory(categoryName);
  if (category == nullptr) {
    throw UsageError("unknown category \"" + categoryName +
                     "\" (root, drv, lm, mnt, pa, sm, internal)");
  }
  const std::vector<mpxq::KeyEntry> entries = mpxq::CatalogKeys(*category);
  if (common.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const mpxq::KeyEntry& e : entries) {
      list.push_back({{"key", e.key},
                      {"meaning", e.meaning},
                      {"answers", e.answers},
                      {"selectors", e.selectors},
                      {"in_directory", e.inDirectory},
                      {"description", mpxq::KeyDescription(e)}});
    }
    std::cout << nlohmann::json{{"category", category->label}, {"keys", list}}.dump(2) << "\n";
  } else {
    std::printf("%zu %s keys\n", entries.size(), category->label);
    for (const mpxq::KeyEntry& e : entries) {
      // Each key is printed in hex and decimal, so key 4120 shows as "0x1018  4120", followed by
      // KeyDescription's text.
      std::printf("  0x%04X %5u  %s\n", e.key, e.key, mpxq::KeyDescription(e).c_str());
    }
  }
  return tools::kExitOk;
}

// ---- datasheet ------------------------------------------------------------------------------

int RunDatasheet(const Common& common, const std::string& output) {
  const ModelDb db = LoadDb(common);
  // The page is built from what CollectDatasheet reads through the loaded library. The model name
  // comes from the MPXQ_MODEL_NAME macro given at build time.
  const std::string page = mpxq::DatasheetPage(mpxq::CollectDatasheet(db), MPXQ_MODEL_NAME);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << page;
  // The flush check also catches a file that never opened, since writing to a closed stream sets
  // its error state.
  if (!out.flush()) throw ToolError("cannot write " + output);
  std::cout << "wrote the datasheet to " << output << " (" << page.size() << " bytes)\n";
  return tools::kExitOk;
}

// ---- printer --------------------------------------------------------------------------------

struct PrinterOptions {
  // Shared by the create, set and show subcommands. Each one fills only the fields it registers.
  std::string name;
  std::string silent;               // off, on, window
  std::string window;               // HH:MM-HH:MM
  std::vector<std::string> values;  // NAME=NUMBER
};

// The silent-mode command-language line the job-start sequence carries now.
std::string SilentLineNow(const ModelDb& db, const std::string& printer) {
  // Asks the first command-sequence key with every Drv setting zero and the named printer. It
  // returns the first command line that begins with "SetSilent=". A failure status is returned as
  // text instead of thrown, so show still prints.
  Query query;
  query.category = mpxq::FindCategory("drv");
  query.key = answers::drv::kFirstSequenceKey;
  // A full vector of zeros, sized to the category's setting count, stands in for a default print
  // job.
  query.settings.assign(query.category->settingCount, 0);
  query.printerName = tools::Utf8ToUtf16(printer);
  std::vector<uint8_t> answer;
  const int32_t status = db.Ask(query, &answer);
  if (status != MPX_OK) return "(Drv key 4120 answered status " + std::to_string(status) + ")";
  for (const answers::PrinterCommand& command : answers::SplitCommands(answer)) {
    for (const std::string& line : command.lines) {
      if (line.starts_with("SetSilent=")) return line;
    }
  }
  return "(no silent-mode line)";
}

int RunPrinterShow(const Common& common, const PrinterOptions& options) {
  const ModelDb db = LoadDb(common);
  // The printer-data value names are asked of the database by number, not written into the tool.
  const std::string enableName = mpxq::ValueName(db, answers::drv::kSilentModeEnableNumber);
  const std::string windowName = mpxq::ValueName(db, answers::drv::kSilentModeTimeNumber);
  // Values come back in request order, so values[0] is the enable value and values[1] the window;
  // the lines below depend on that order.
  const std::vector<mpxq::PrinterValue> values =
      mpxq::ReadPrinterValues(options.name, {enableName, windowName});
  const std::string now = SilentLineNow(db, options.name);
  if (common.json) {
    nlohmann::json out = {{"printer", options.name}, {"job_start_silent_line", now}};
    for (const mpxq::PrinterValue& v : values)
      out["values"][v.name] = v.value ? nlohmann::json(*v.value) : nlohmann::json();
    std::cout << out.dump(2) << "\n";
    return tools::kExitOk;
  }
  std::cout << "printer \"" << options.name << "\"\n";
  // A missing enable value is shown as silent mode off. A present one is shown with
  // SilentModeMeaning's reading.
  std::cout << "  " << enableName << " = "
            << (values[0].value ? std::to_string(*values[0].value) + " (" +
                                      mpxq::SilentModeMeaning(*values[0].value) + ")"
                                : std::string("not set (silent mode off)"))
            << "\n";
  // The window value is printed as eight hex digits, followed by SilentWindowText's reading.
  std::cout << "  " << windowName << " = "
            << (values[1].value ? tools::HexNumber(*values[1].value, 8) + " (" +
                                      mpxq::SilentWindowText(*values[1].value) + ")"
                                : std::string("not set"))
            << "\n";
  // The local clock is only for display. It is read after SilentLineNow has already asked the
  // library.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  std::cout << "  a job started now (" << clock << ") carries: " << now << "\n";
  return tools::kExitOk;
}

// Name/value pairs are gathered in a fixed order: --silent, then --window, then positional
// NAME=NUMBER. All are validated before SetPrinterValues writes any of them in a single call.
int RunPrinterSet(const Common& common, const PrinterOptions& options) {
  const ModelDb db = LoadDb(common);
  std::vector<std::pair<std::string, uint32_t>> values;
  if (!options.silent.empty()) {
    // The three --silent words map to 0, 1 and 2. Any other word is a usage error.
    static constexpr std::pair<const char*, uint32_t> kModes[] = {
        {"off", 0}, {"on", 1}, {"window", 2}};
    const auto* mode = std::find_if(std::begin(kModes), std::end(kModes),
                                    [&](const auto& m) { return options.silent == m.first; });
    if (mode == std::end(kModes))
      throw UsageError("--silent takes off, on or window, not \"" + options.silent + "\"");
    values.emplace_back(mpxq::ValueName(db, answers::drv::kSilentModeEnableNumber), mode->second);
  }
  if (!options.window.empty()) {
    const std::optional<uint32_t> window = mpxq::ParseSilentWindow(options.window);
    if (!window)
      throw UsageError("--window takes HH:MM-HH:MM, as 22:00-07:00, not \"" + options.window +
                       "\"");
    values.emplace_back(mpxq::ValueName(db, answers::drv::kSilentModeTimeNumber), *window);
  }
  // Numbers from INT32_MIN to UINT32_MAX are accepted and stored as uint32_t. For example "-1"
  // becomes 4294967295.
  for (const std::string& text : options.values) {
    const size_t equals = text.find('=');
    const std::optional<int64_t> value =
        equals == std::string::npos
            ? std::nullopt
            : tools::ParseIntegerIn(text.substr(equals + 1), INT32_MIN, UINT32_MAX);
    // Text without '=' yields no value. Text starting with '=' has an empty name. Both are
    // rejected.
    if (equals == 0 || !value)
      throw UsageError("a printer-data value is written NAME=NUMBER, not \"" + text + "\"");
    values.emplace_back(text.substr(0, equals), static_cast<uint32_t>(*value));
  }
  // A call with no --silent, no --window and no pairs writes nothing and is a usage error.
  if (values.empty()) throw UsageError("nothing to set: give --silent, --window or NAME=NUMBER");
  mpxq::SetPrinterValues(options.name, values);
  if (common.json) {
    nlohmann::json out = {{"printer", options.name}, {"values", nlohmann::json::object()}};
    for (const auto& [name, value] : values) out["values"][name] = value;
    std::cout << out.dump(2) << "\n";
    return tools::kExitOk;
  }
  for (const auto& [name, value] : values) {
    std::cout << "printer \"" << options.name << "\": " << name << " = " << value << "\n";
  }
  return tools::kExitOk;
}

}  // namespace

// Exactly one subcommand is required. All of them bind to variables shared in this function, and
// RunTool's callback dispatches on whichever one was parsed.
int main(int argc, char** argv) {
  CLI::App app{
      "Asks the model database what a host printer driver asks, and shows why it answers so."};
  app.name("mpxq");
  tools::AddStandardFlags(app, "mpxq");
  app.require_subcommand(1);
  app.footer(
      "Keys are decimal or 0x hex; the category follows from the key's high four bits.\n"
      "Exit status: 0 answered, 1 failure status or no answer, 2 usage error.");

  Common common;
  KeyOptions keyOptions;
  mpxq::SettingOptions settings;
  bool raw = false;

  // query goes through the library's exports. Its -c option changes which category's export is
  // used.
  CLI::App* query = app.add_subcommand("query", "ask one key through the library's exports");
  query->add_option("key", keyOptions.key, "the key")->required();
  AddSettingOptions(query, &settings, true);
  query->add_option("-c,--category", keyOptions.category, "ask through another category's export");
  query->add_flag("--raw", raw, "write the answer's bytes to stdout");
  AddCommon(query, &common);

  CLI::App* explain = app.add_subcommand(
      "explain", "show the path the evaluator takes for a key, and where each node was written");
  explain->add_option("key", keyOptions.key, "the key")->required();
  AddSettingOptions(explain, &settings, true);
  explain->add_option("-c,--category", keyOptions.category, "ask through another category's frame");
  AddCommon(explain, &common);

  std::vector<std::string> jobKeys;
  std::string output;
  CLI::App* job = app.add_subcommand(
      "job", "the job header of a print job, decoded (A4, default media and quality)");
  AddSettingOptions(job, &settings, false);
  // Commas split --keys, so "4120,4121" gives two keys in that order.
  job->add_option("--keys", jobKeys, "command-sequence keys to ask, in order (default 4120-4125)")
      ->delimiter(',');
  job->add_option("-o,--output", output,
                  "write the job header's bytes to this file (- for stdout)");
  AddCommon(job, &common);

  CLI::App* modes = app.add_subcommand("modes", "list the supported print modes");
  AddCommon(modes, &common);

  std::string keysCategory;
  CLI::App* keys = app.add_subcommand("keys", "list the keys of a category with a description");
  keys->add_option("category", keysCategory, "root, drv, lm, mnt, pa, sm or internal")->required();
  AddCommon(keys, &common);

  CLI::App* dump =
      app.add_subcommand("dump", "print the database built into the library as source");

  std::string datasheetOutput;
  // The whole description, not a footer: --help-all, which the manual page is made from,
  // prints a subcommand's description and no footer.
  CLI::App* datasheet = app.add_subcommand(
      "datasheet",
      "write the model's datasheet, one self-contained HTML page: the paper sizes with their\n"
      "printable areas and margins in millimetres and the print modes that print each\n"
      "without margins; which media prints which quality, with margins and without; every\n"
      "print mode with its print-mode commands decoded; the companion file names and the\n"
      "printer-data value names; every key of the Root, Drv, LM, Mnt, PA and SM categories\n"
      "with its answer at the default print mode, decoded; and the calibration presets\n"
      "plotted, a panel per table. Each answer names the place in the database source where\n"
      "it was written, as \"mpxq explain\" does. The page's style is inline, it has no script\n"
      "and fetches nothing; the same library gives the same page, byte for byte.");
  // datasheet registers --library by hand instead of through AddCommon, so it has no --json.
  datasheet->add_option("-o,--output", datasheetOutput, "the HTML file to write")->required();
  datasheet->add_option("--library", common.library,
                        "the libmodeldb to load (default: the one installed beside this tool)");

  PrinterOptions printerOptions;
  CLI::App* printer =
      app.add_subcommand("printer", "printers of the spooler stand-in and their printer data");
  printer->require_subcommand(1);
  CLI::App* create = printer->add_subcommand("create", "create a printer in the store");
  create->add_option("name", printerOptions.name, "printer name")->required();
  // create takes --json but no --library, because creating a printer does not load the database.
  create->add_flag("--json", common.json, "print JSON for scripts");
  CLI::App* set = printer->add_subcommand("set", "set printer-data values");
  set->add_option("name", printerOptions.name, "printer name")->required();
  set->add_option("values", printerOptions.values, "values as NAME=NUMBER");
  set->add_option("--silent", printerOptions.silent, "silent mode: off, on, or window");
  set->add_option("--window", printerOptions.window, "silent-mode window, as 22:00-07:00");
  AddCommon(set, &common);
  CLI::App* show =
      printer->add_subcommand("show", "show the silent-mode values and their effect now");
  show->add_option("name", printerOptions.name, "printer name")->required();
  AddCommon(show, &common);

  // The handlers are checked in a fixed order, and the first parsed subcommand decides the exit
  // status.
  return tools::RunTool(app, argc, argv, [&]() -> int {
    if (query->parsed()) return RunQuery(common, keyOptions, settings, raw);
    if (explain->parsed()) return RunExplain(common, keyOptions, settings);
    if (job->parsed()) return RunJob(common, settings, jobKeys, output);
    if (modes->parsed()) return RunModes(common);
    if (keys->parsed()) return RunKeys(common, keysCategory);
    if (datasheet->parsed()) return RunDatasheet(common, datasheetOutput);
    if (dump->parsed()) {
      std::cout << dbc::DecompileImage(mdb::ShippedImage());
      return tools::kExitOk;
    }
    if (create->parsed()) {
      std::string path;
      // CreatePrinter reports whether the printer is new and fills the store path either way. An
      // existing printer still exits with success.
      const bool created = mpxq::CreatePrinter(printerOptions.name, &path);
      if (common.json) {
        std::cout << nlohmann::json{{"printer", printerOptions.name},
                                    {"path", path},
                                    {"created", created}}
                         .dump(2)
                  << "\n";
        return tools::kExitOk;
      }
      std::cout << (created ? "created printer \"" : "printer \"") << printerOptions.name
                << (created ? "\" in " : "\" is already in ") << path << "\n";
      return tools::kExitOk;
    }
    if (set->parsed()) return RunPrinterSet(common, printerOptions);
    if (show->parsed()) return RunPrinterShow(common, printerOptions);
    // Reached only if none of the checked subcommands was parsed.
    return tools::kExitUsage;
  });
}
