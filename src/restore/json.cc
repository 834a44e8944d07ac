/*
 * Turns the job's Progress and Result into JSON objects through nlohmann's to_json hook, so either
 * struct can be assigned to a json value directly.
 */
#include <nlohmann/json.hpp>

#include "restore/job.h"

namespace restore {

void to_json(nlohmann::json& j, const Progress& p) {
  j = nlohmann::json{{"files", p.Files},
                     {"done", p.Done},
                     {"bytes", p.Bytes},
                     {"bytesDone", p.BytesDone},
                     {"current", p.Current}};
}

void to_json(nlohmann::json& j, const Result& r) {
  j = nlohmann::json{{"folder", r.Folder},     {"recovered", r.Recovered}, {"damaged", r.Damaged},
                     {"failed", r.Failed},     {"bytes", r.Bytes}};
  // The problems key appears only when some file failed; the three report keys always appear,
  // empty for a report that was not written.
  if (!r.Problems.empty()) j["problems"] = r.Problems;
  j["report"] = r.Report;
  j["reportXml"] = r.ReportXml;
  j["reportCsv"] = r.ReportCsv;
  j["seconds"] = r.Seconds;
}

}  // namespace restore
