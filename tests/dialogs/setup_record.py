#!/usr/bin/env python3
"""Decodes the settings record ("Setup" resource of the ID file) as another
reader would, from its layout alone, and prints one "name value" line per
setting.  Usage: setup_record.py ID_FILE   (reads the resource with sqlite3)
"""
import struct
import subprocess
import sys

U16 = {
    "monitorSize": 4016, "autoSensitivity": 4018, "boatOffCentre": 4020, "vrmRadius": 4022,
    "indexLineDistance": 4024, "courseVectorMinutes": 4026, "depthLimit": 4032, "waypointRadius": 4042,
    "maxRouteDeviation": 4086, "depthFrom": 10112, "depthTo": 10114, "contourInterval": 10116,
    "verticalFactor": 10118, "transducerDepth": 10120, "contourColour": 10124, "depthColourScale": 10126,
}
I16 = {"magVariation": 4052, "depthCorrection": 10122}
WORDS = {
    4044: ["infoInMetres", "showCog", "showHdtSpeed", "showRouteWpNav", "showRouteEta", "gyroAutopilot",
           "lightsOnDayMap", None],
    4046: ["showTexts", "allSoundings", "allContours", "cablesPipes", "anchorage", "landInfo", "grid",
           "mapCoverage"],
    4048: ["trackTimeFilter", "trackColorFilter", "symbolTimeFilter", "symbolColorFilter", "lineTimeFilter",
           "lineColorFilter", "trackShowFlag", "trackShowDateTime"],
    4050: ["symbolShowDateTime", "lineShowDateTime", "trackStepSmall", "trackStepEven", "seabedInfo",
           "harbourLimits", "bearingToCursor", "tidePredictions"],
    4084: ["keepLostTargets", "showDateTime", None, "showPosition", "smallCraftFacilities", "routeFromTrack",
           None, None],
    10088: ["logActive", None, None, None, None, None, None, None],
    10090: ["alarmMissingGps", "alarmNewWaypoint", "alarmRouteDeviation", "trackWidth503", "trackWidth504",
            "trackWidth505", "trackStyle546", "trackStyle547"],
    10092: ["contourLines", "relief2D", "dotted10", "dotted20", "surveyField", "surveyVoyage", "showSoundings3D",
            None],
}


def decode(record):
    out = {"length": len(record)}
    for name, at in U16.items():
        out[name] = struct.unpack_from("<H", record, at)[0]
    for name, at in I16.items():
        out[name] = struct.unpack_from("<h", record, at)[0]
    for at, names in WORDS.items():
        word = struct.unpack_from("<H", record, at)[0]
        for bit, name in enumerate(names):
            if name:
                out[name] = (word >> bit) & 1
    e = struct.unpack_from("<H", record, 4084)[0]
    out["logInterval"] = 1200 if e & 0x40 else 14400 if e & 0x80 else 3600
    f = struct.unpack_from("<H", record, 10088)[0]
    for name, one, two in (("activeLightsMode", 0x02, 0x04), ("leadingSectorsMode", 0x10, 0x20),
                           ("indexLinesMode", 0x40, 0x80)):
        out[name] = 2 if f & two else 1 if f & one else 0
    return out


def main():
    hexdata = subprocess.run(["sqlite3", sys.argv[1], "SELECT hex(data) FROM qm_resources WHERE name = 'Setup'"],
                             check=True, capture_output=True, text=True).stdout.strip()
    for name, value in decode(bytes.fromhex(hexdata)).items():
        print(name, value)


if __name__ == "__main__":
    main()
