#pragma once
// A whole run over the scripted box, as the programs assemble it.
#include <ctime>
#include <memory>
#include <string>

#include "run/ColumnRun.h"
#include "tests/controller/ControllerRig.h"

struct RunRig : FakeBoxLine {
    std::unique_ptr<ColumnRun> run;
    Controller* c = nullptr;

    explicit RunRig(ColumnRunOptions o = Quiet()) {
        run = std::make_unique<ColumnRun>(profile, hrd.get(), &view, o);
        c = &run->Ctl();
        c->Now = [] { return std::time_t(1766362281); };
    }
    // No journal file, nobody to acknowledge.
    static ColumnRunOptions Quiet() {
        ColumnRunOptions o;
        o.Alarms.JournalPath = "/dev/null";
        o.Alarms.bAutoClear = true;
        return o;
    }

    void Start() { c->SetMonitoring(true); }
    void Stop() { c->SetMonitoring(false); }
    void Tick() { run->Tick(); }
};
