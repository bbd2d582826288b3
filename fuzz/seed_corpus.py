#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets that read tool output, network
files, cloud replies, key bytes and HTTP replies into fuzz/corpus/<name>/,
mostly from the recorded fixtures the unit tests use. The first byte of a
seed picks the reader of a grouped target; NUL bytes separate the outputs of
successive tool runs. Run from the tree's root; the files are committed."""
import gzip
import os

HW = "util/utils/testdata/hardware/"


def fixture(name):
    with open(HW + name, "rb") as f:
        return f.read()


def write(target, name, data):
    d = os.path.join("fuzz/corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def runs(*outputs):
    return b"\0".join(outputs)


VIRSH = (b" Id   Name        State\n----------------------------\n 3    gateway     running\n"
         b" -    backup-vm   shut off\n 7    worker      paused\n")
NVME_LIST = (b"Node             SN                   Model                                    Namespace\n"
             b"---------------- -------------------- ---------------------------------------- ---------\n"
             b"/dev/nvme0n1     S4EVNX0R123456       SAMSUNG MZQLB960HAJR-00007               1\n")
NVME_ID = b"NVME Identify Controller:\nvid       : 0x144d\nsn        : S4EVNX0R123456\nmn        : SAMSUNG MZQLB960HAJR\nfr        : EDA5402Q\n"
PARTED = (b"Model: ATA ST4000NM0035-1V4 (scsi)\nDisk /dev/sda: 4001GB\nSector size (logical/physical): 512B/4096B\n"
          b"Partition Table: gpt\nDisk Flags: pmbr_boot\n\nNumber  Start   End     Size    File system  Name         Flags\n"
          b" 1      1049kB  538MB   537MB   fat32        tqv-boot     boot, esp\n"
          b" 2      538MB   4001GB  4000GB  xfs          tqv-data\n")

inventory = {
    "lshw_node": b"\0" + fixture("lshw_network_node.txt"),
    "lshw_build": b"\0" + runs(fixture("lshw_network_build_machine.txt"),
                               b"/sys/devices/pci0000:00/0000:00:03.0/virtio2/net/eth0",
                               b"Permanent address: 02:fc:00:00:00:01", fixture("ethtool_eth0_build_machine.txt")),
    "ethtool": b"\1" + runs(fixture("ethtool_ens1f0.txt"), b"Permanent address: 00:00:00:00:00:00",
                            b"/sys/devices/pci0000:3a/0000:3a:00.0/0000:3b:00.0/net/ens1f0"),
    "lshw_storage": b"\2" + runs(fixture("lshw_storage.txt"), fixture("lspci_00_02_0_build_machine.txt")),
    "lspci": b"\3" + fixture("lspci_00_02_0_build_machine.txt"),
    "nvme": b"\5" + runs(NVME_LIST, NVME_ID),
    "virsh": b"\6" + runs(VIRSH, b"running"),
}
for n in ("bios", "baseboard", "memory", "processor", "11_dell", "208_dell"):
    inventory["dmidecode_" + n] = b"\4" + fixture("dmidecode_%s.txt" % n)
for name, data in inventory.items():
    write("hw_inventory_fuzz", name, data)

disks = {
    "storcli_show": b"\0" + fixture("storcli_show.txt"),
    "storcli_drives": b"\1" + runs(fixture("lshw_storage.txt"), fixture("lspci_00_02_0_build_machine.txt"),
                                   fixture("storcli_show.txt"), fixture("storcli_drives_encl.txt"),
                                   fixture("storcli_drives.txt")),
    "ssacli": b"\2" + runs(fixture("ssacli_ctrl_all.txt"), fixture("ssacli_ctrl_detail.txt"),
                           fixture("ssacli_ctrl_all.txt"), fixture("ssacli_pd_slot0.txt")),
    "arcconf": b"\3" + runs(fixture("arcconf_list.txt"), fixture("arcconf_ad.txt"), fixture("arcconf_list.txt"),
                            fixture("arcconf_pd.txt")),
    "lsblk_node": b"\4" + runs(fixture("sg_map_a.txt"), fixture("lsblk_node.txt"), fixture("blkid_sda2.txt")),
    "lsblk_build": b"\4" + runs(fixture("sg_map_a.txt"), fixture("lsblk_build_machine.txt")),
    "blkid": b"\5" + fixture("blkid_sda2.txt"),
    "sg": b"\6" + runs(fixture("sg_map_a.txt"), fixture("sg_readcap_sda.txt"), b"Nominal rotation rate: 7200 rpm"),
    "udevadm": b"\7" + fixture("udevadm_sda.txt"),
    "lsscsi": b"\x08" + fixture("lsscsi.txt"),
    "parted": b"\x09" + PARTED,
    "sg_inq": b"\x0a" + runs(fixture("sg_inq_sata.txt"), fixture("sg_map_a.txt"), fixture("lsblk_node.txt")),
}
for name, data in disks.items():
    write("hw_disks_fuzz", name, data)

FRU = (b"FRU Device Description : Builtin FRU Device (ID 0)\n Chassis Type          : Rack Mount Chassis\r\n"
       b" Board Mfg             : Quanta Corp.\n Board Serial          : QTFCA12345\n Product Serial        : TVX123\n")
LAN = (b"Set in Progress         : Set Complete\nIP Address Source       : Static Address\n"
       b"IP Address              : 10.0.0.9\nSubnet Mask             : 255.255.255.0\n"
       b"Default Gateway IP      : 10.0.0.1\n")
USERS = (b"ID  Name\t     Callin  Link Auth\tIPMI Msg   Channel Priv Limit\n"
         b"1                    true    false      false      Unknown (0x00)\n"
         b"2   monitor          false   false      true       ADMINISTRATOR\n"
         b"3   admin            true    true       true       OPERATOR\n"
         b"5   bob              true    true       true       NO ACCESS\n"
         b"9223372036854775807 root true true true ADMINISTRATOR\n")
HPM = (b"PICMG HPM.1 Upgrade Agent 1.0.9:\n\n-------------------------------------------------------------------\n"
       b"|ID  | Name        |                     Versions                  |\n"
       b"|    |             |     Active      |     Backup      | Deferred  |\n"
       b"-------------------------------------------------------------------\n"
       b"|   0|BL           |   1.02 00000000 |   1.01 00000000 | ---.--    |\n"
       b"|*^ 1|BMC          |   2.10 00000000 |   2.09 00000000 | ---.--    |\r\n"
       b"(*) Component requires Payload Cold Reset\n")
SDR = b" CPU1 Temp | 30h | ok | 3.1 | 45 degrees C \r\nPSU1 Status | 70h | ok |  | Presence detected\n"
for name, data in {"fru_lan_users": b"\0" + FRU + LAN + USERS, "users": b"\0" + USERS,
                   "hpm": b"\1" + runs(HPM, HPM, b"IPMB-0 Address : 0x20"),
                   "remote": b"\2" + runs(SDR, SDR, USERS, LAN, FRU), "sdr": b"\3" + SDR}.items():
    write("ipmi_fuzz", name, data)

with open("util/netutils/testdata/ifcfg_templates/IfCfgPhysicalWithIpType", "rb") as f:
    IFCFG = f.read()
FIREWALL = (b'<?xml version="1.0" encoding="utf-8"?>\n<direct>\n'
            b'  <rule priority="2" table="nat" ipv="ipv4" chain="SIDECAR-INBOUND">'
            b'-m set ! --match-set cluster_ipset src -j RETURN</rule>\n'
            b'  <chain ipv="ipv4" table="nat" chain="SIDECAR-OUTPUT"/>\n</direct>\n')
BOND = b"Bonding Mode: fault-tolerance (active-backup)\n  Currently Active Slave: eth2 \nMII Status: up\n"
for name, data in {"ifcfg": b"\0" + IFCFG + b'NAME="eth 0"\nBRIDGE=br0\n', "firewall": b"\1" + FIREWALL,
                   "bond_state": b"\2" + BOND, "bond_attr": b"\2active-backup 1\n"}.items():
    write("net_files_fuzz", name, data)

INNER = rb'{\"error\":{\"details\":[{\"code\":\"InvalidParameter\",\"message\":\"Bad size\"}]}}'
for name, data in {
        "azure_deploy_error": b"\0" + rb'{"properties":{"error":{"details":[{"message":"' + INNER + b'"}]}}}',
        "azure_masked": b"\0" + b'{"parameters":{"adminPassword":{"value":"K7vu&5qd"},"vmSize":{"value":"big"}}}',
        "gcp_expired": b"\1" + b'{"error":{"code":401,"details":[{"reason":"ACCESS_TOKEN_EXPIRED"}]}}',
        "gcp_usage": b"\1" + b'{"error":{"errors":[{"domain":"usageLimits","reason":"rateLimitExceeded"}]}}',
        "gcp_operation": b"\1" + b'{"selfLink": "https://x/projects/p/zones/z/operations/op-42"}',
        "azure_token": b"\2" + b'{"access_token":"t","expires_in":"3599","token_type":"Bearer"}',
        "gcp_vm": b"\x06" + b'{"name":"vm-1","zone":"z","status":"RUNNING","networkInterfaces":[{"networkIP":"10.0.0.2"}]}',
        "xml": b"\3" + b'<?xml version="1.0"?><PageList><PageRange><Start>0</Start><End>511</End></PageRange></PageList>',
        "xml_error": b"\3" + b"<Error><Code>BlobNotFound</Code><Message>x</Message></Error>"}.items():
    write("cloud_replies_fuzz", name, data)

with open("quelby/restApi/v2/models/testdata/views_page.json", "rb") as f:
    write("views_page_fuzz", "views_page.json", f.read())

for name, data in {
        "typing": b"\x50\x18cluster status\r",
        "editing": b"\x28\x0auser create name=a password=s3cret\x1b[D\x1b[D\x17\x01\x05\x0b\r\x1b[A\x1b[A\r",
        "wide": b"\x10\x08\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \t\t\r\xff\x05\x05abc\r",
        "pager": b"\x20\x06abc\r fqq\x1b[5\x1b[6 q y\r\x03"}.items():
    write("line_editor_fuzz", name, data)

BODY = b'{"message":"Node is being added","errorCode":"KNodeBeingAddedToCluster"}'
GZ = gzip.compress(BODY, mtime=0)
for name, data in {
        "ok": b"\0HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n{\"message\":\"\"}",
        "error_gzip": b"\0HTTP/1.1 500 Internal Server Error\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(GZ) + GZ,
        "chunked": b"\0HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\nSet-Cookie: s=1\r\n\r\n5\r\n{\"err\r\n4\r\nor\":\r\n3\r\n\"x\"\r\n1\r\n}\r\n0\r\n\r\n",
        "no_content": b"\0HTTP/1.1 204 No Content\r\n\r\n",
        "direct_gzip": b"\x03\xf4\x01" + GZ,
        "direct_json": b"\x01\x90\x01" + BODY}.items():
    write("cli_reply_fuzz", name, data)
