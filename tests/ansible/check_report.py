"""Checks the fleet report of fleet_test.sh's `report` scenario against the
hosts it made: fleet.json state by state, fleet.csv row by row, fleet.html
parsed for every host and patch.

    check_report.py REPORT_DIR HFX3_LINE HFX1_LINE DRIFTED_FILE
"""
import csv
import html.parser
import json
import sys

report, hfx3, hfx1, drifted = sys.argv[1:5]

# host -> {record line: state}, as the scenario made the hosts: r1
# installed, r2 not, r3 interrupted, r4 drifted, r5 no product at all.
want = {
    "r1": {hfx3: "installed", hfx1: "recorded"},
    "r2": {hfx3: "not-installed", hfx1: "recorded"},
    "r3": {hfx3: "interrupted", hfx1: "recorded"},
    "r4": {hfx3: "drifted", hfx1: "recorded"},
    "r5": {"hfxinstaller-HFX3": "unreadable"},
}


def check_json():
    fleet = json.load(open(report + "/fleet.json"))
    got = {h["host"]: {p["record"]: p["state"] for p in h["patches"]} for h in fleet}
    assert got == want, "fleet.json: %r, expected %r" % (got, want)
    assert all(h["failure"] == "" for h in fleet), fleet
    patches = {(h["host"], p["record"]): p for h in fleet for p in h["patches"]}
    assert patches[("r4", hfx3)]["drift"] == ["S.5......  " + drifted], patches[("r4", hfx3)]
    assert patches[("r5", "hfxinstaller-HFX3")]["reason"], patches[("r5", "hfxinstaller-HFX3")]


def check_csv():
    rows = list(csv.DictReader(open(report + "/fleet.csv")))
    got = {(r["host"], r["record"], r["state"]) for r in rows}
    expected = {(h, r, s) for h, patches in want.items() for r, s in patches.items()}
    assert got == expected, "fleet.csv: %r" % rows


class Table(html.parser.HTMLParser):
    """The table's column heads, each cell's class by (host, record), and
    the summary line."""

    def __init__(self):
        super().__init__()
        self.heads, self.cells, self.summary = [], {}, ""
        self.host, self.tag, self.attrs = None, None, {}

    def handle_starttag(self, tag, attrs):
        self.tag, self.attrs = tag, dict(attrs)
        if tag == "tr":
            self.host = None
        if tag == "td" and self.host:
            self.cells[(self.host, self.attrs.get("data-record"))] = self.attrs.get("class")

    def handle_data(self, data):
        text = data.strip()
        if self.tag == "th" and text:
            if text in want and self.host is None:
                self.host = text
            elif text != "host":
                self.heads.append(text)
        if self.attrs.get("id") == "summary":
            self.summary += data


def check_html():
    page = Table()
    page.feed(open(report + "/fleet.html").read())
    records = {r for patches in want.values() for r in patches}
    assert set(page.heads) == records, "columns: %r" % page.heads
    for host, patches in want.items():
        for record in records:
            state = patches.get(record, "absent")
            cell = page.cells.get((host, record))
            assert cell == state, "%s × %s: %r, expected %r" % (host, record, cell, state)
    assert page.summary.startswith("5 hosts, 3 patches: 1 installed, 1 drifted, 1 interrupted"), page.summary


check_json()
check_csv()
check_html()
