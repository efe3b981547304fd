#pragma once

// The machine identifier reported to the maker's services, derived so that it cannot be matched
// with what other programs report.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// Our application id for the machine identifier. It never changes, so one machine keeps one
// identifier across versions, and no other program can derive the same one.
inline constexpr std::string_view kMachineIdAppId = "c00169c795bc4916a5a1a0b32f853c10";

// The app-specific identifier of a machine id (32 hex digits, or the same in UUID form), derived
// as systemd derives app-specific ids: HMAC-SHA-256 keyed by the machine id's 16 bytes over the
// application id's 16 bytes, truncated to 16 bytes and marked as a version 4 UUID. Returned in
// lower-case UUID form ("xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx"). Throws askwell::Error when either
// id is not a valid 128-bit id.
std::string AppSpecificMachineId(std::string_view machineId, std::string_view appId = kMachineIdAppId);

// The files that may hold the machine id, in order: /etc/machine-id, then D-Bus's copy.
std::vector<std::filesystem::path> DefaultMachineIdFiles();

// The machine identifier reported to the maker's services: AppSpecificMachineId of the first of
// machineIdFiles that holds an id. The raw machine id is never returned, since anyone who has it
// can match the machine across every program that reports it.
// A missing or empty file, or one saying "uninitialized" (first boot), is skipped; when no file
// holds an id the result is empty (the machine has none, which is no error). Throws askwell::Error
// when a file exists but cannot be read or holds something other than an id.
std::string ReadMachineGuid(const std::vector<std::filesystem::path>& machineIdFiles);
std::string ReadMachineGuid();

} // namespace askwell
