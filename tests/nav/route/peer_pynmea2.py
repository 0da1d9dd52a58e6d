# Parses NMEA 0183 sentences, one a line, with pynmea2 (checksums checked)
# and prints one line per sentence: "TYPE name=value ..." with every field
# pynmea2 names, positions also as signed degrees (name_deg), and the
# waypoint list of RTE; "ERR message" for a sentence it refuses.
# usage: python3 peer_pynmea2.py FILE
import sys

import pynmea2
from pynmea2 import nmea_utils

POSITIONS = {"lat": "lat_dir", "lon": "lon_dir", "dest_lat": "dest_lat_dir", "dest_lon": "dest_lon_dir"}

for line in open(sys.argv[1], encoding="latin-1"):
    line = line.rstrip("\r\n")
    try:
        msg = pynmea2.parse(line, check=True)
    except Exception as e:  # noqa: BLE001 - every refusal is reported
        print("ERR", str(e).replace("\n", " "))
        continue
    out = [msg.sentence_type]
    for field in msg.fields:
        name = field[1]
        value = getattr(msg, name)
        out.append("%s=%s" % (name, str(value).replace(" ", "_")))
        if name in POSITIONS and value:
            deg = nmea_utils.dm_to_sd(value)
            if getattr(msg, POSITIONS[name]) in ("S", "W"):
                deg = -deg
            out.append("%s_deg=%.9f" % (name, deg))
    if msg.sentence_type == "RTE":
        out.append("waypoints=" + ",".join(msg.waypoint_list))
    print(" ".join(out))
