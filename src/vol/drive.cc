/*
 * Writes Health and Drive records as JSON objects. Numbers and flags are always written, -1
 * included. Empty texts, an empty problem list and absent health are left out. From, Path, GUID
 * and Disks are never written.
 */
#include "vol/drive.h"

#include <nlohmann/json.hpp>

namespace vol {

void to_json(nlohmann::json& j, const Health& h) {
  j = nlohmann::json::object();
  j["status"] = h.Status;
  j["life"] = h.Life;
  j["temp"] = h.Temp;
  j["hours"] = h.Hours;
  j["written"] = h.Written;
  j["spare"] = h.Spare;
  if (!h.Problems.empty()) j["problems"] = h.Problems;
}

void to_json(nlohmann::json& j, const Drive& d) {
  j = nlohmann::json::object();
  j["id"] = d.ID;
  j["kind"] = d.Kind;
  if (!d.Letter.empty()) j["letter"] = d.Letter;
  if (!d.Label.empty()) j["label"] = d.Label;
  if (!d.FS.empty()) j["fs"] = d.FS;
  j["size"] = d.Size;
  j["used"] = d.Used;
  if (!d.Model.empty()) j["model"] = d.Model;
  if (!d.Bus.empty()) j["bus"] = d.Bus;
  if (!d.Media.empty()) j["media"] = d.Media;
  j["trim"] = d.Trim;
  j["removable"] = d.Removable;
  j["system"] = d.System;
  j["locked"] = d.Locked;
  j["failing"] = d.Failing;
  // Nested through the Health to_json above, only when the drive has health data.
  if (d.HealthInfo) j["health"] = *d.HealthInfo;
  j["disk"] = d.Disk;
  if (!d.Volumes.empty()) j["volumes"] = d.Volumes;
  if (!d.Note.empty()) j["note"] = d.Note;
}

}  // namespace vol
