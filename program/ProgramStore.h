#pragma once
// The run programs of the profile: section "Programs" holds "Names" (the names, ';' between
// them, in the order kept), and each program its own section "Program:NAME" with the program's
// keys and its stages' keys S1Kind, S1HeaterMode, ... (1 the first stage). A profile that has no
// "Names" offers the default program (DefaultProgram), not stored until it is written.
// Callers that read and write take one ProfileTransaction around it all.
#include <string>
#include <utility>
#include <vector>

#include "program/RunProgram.h"

class ProfileStore;

// A name a program can have: 1..40 characters, none of ';', '/', '\\', '=', no blank at
// either end.
bool IsValidProgramName(const std::string& name);

std::vector<std::string> ProgramNames(ProfileStore& profile);
// False when there is no program of that name. A stored value that cannot be read keeps its
// default and is named in `unread` (when given).
bool ReadProgram(ProfileStore& profile, const std::string& name, RunProgram& p,
                 std::vector<std::string>* unread = nullptr);
// Writes the program whole (its stages beyond the new count removed) and adds its name to the
// list; true when every write reached the profile.
bool WriteProgram(ProfileStore& profile, const RunProgram& p);
bool DeleteProgram(ProfileStore& profile, const std::string& name);

// The program as KEY=VALUE pairs, in stored order (without Name).
std::vector<std::pair<std::string, std::string>> ProgramValueTexts(const RunProgram& p);
// One KEY=VALUE onto a program: the program's keys, "Stages" (a new count: new stages are
// copies of the one before the end, the end kept last) and S<n><Field> for n up to the count.
// False with `error` naming the key or the value.
bool SetProgramValue(RunProgram& p, const std::string& key, const std::string& value,
                     std::string& error);
