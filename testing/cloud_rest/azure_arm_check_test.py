#!/usr/bin/python3
"""Table test of the Azure checks of the cloud REST fake: each refusal on a
hand-made bad request, the same request made right passing, and scripted
answers outside the description refused; then one round through the running
server (azure_rest_server.py) for the error shape and the fault list."""
import json
import os
import subprocess
import sys
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import azure_arm_check as check  # noqa: E402
import azure_blob_check as blob  # noqa: E402

SUB = '/subscriptions/sub-1'
RG = SUB + '/resourceGroups/rg'
SNAP = RG + '/providers/Microsoft.Compute/snapshots/s1?api-version=2019-07-01'
NIC = RG + '/providers/Microsoft.Network/networkInterfaces/n1?api-version=2018-08-01'
VM = RG + '/providers/Microsoft.Compute/virtualMachines/vm1?api-version=2018-06-01'
GRANT = RG + '/providers/Microsoft.Compute/snapshots/s1/beginGetAccess?api-version=2019-03-01'


def body(value):
    return json.dumps(value)


SNAPSHOT_OK = {'location': 'westus', 'properties': {'creationData': {
    'createOption': 'Copy', 'sourceResourceId': SUB + '/resourceGroups/rg/providers/Microsoft.Compute/disks/d'}}}
NIC_OK = {'location': 'westus', 'properties': {'ipConfigurations': [{'name': 'ip', 'properties': {
    'subnet': {'id': '/sn'}, 'publicIPAddress': {'id': '/pip'}}}]}}
VM_OK = {'location': 'westus', 'properties': {'storageProfile': {'dataDisks': [
    {'lun': 0, 'createOption': 'Attach', 'vhd': {'uri': 'https://a/b.vhd'}}]}}}

# name, method, path, body, status, code, target (None: not checked)
REQUESTS = [
    ('good snapshot', 'PUT', SNAP, body(SNAPSHOT_OK), None, None, None),
    ('good NIC', 'PUT', NIC, body(NIC_OK), None, None, None),
    ('good VM', 'PUT', VM, body(VM_OK), None, None, None),
    ('good grant', 'POST', GRANT, body({'access': 'Read', 'durationInSeconds': 3600}), None, None, None),
    ('good listing', 'GET', RG + '/providers/Microsoft.Network/virtualNetworks?api-version=2016-09-01', '',
     None, None, None),
    ('good case-folded path', 'GET', SUB + '/resourcegroups/rg/providers/microsoft.compute/virtualmachines/vm1'
     '?api-version=2017-12-01', '', None, None, None),
    ('status URL of an operation', 'GET', SUB + '/providers/Microsoft.Compute/locations/westus/operations/op-9'
     '?api-version=2019-07-01', '', None, None, None),
    ('unknown member', 'PUT', NIC, body({'location': 'westus', 'properties': {'ipConfigurations': [
        {'name': 'ip', 'properties': {'publicIp': {'id': '/pip'}}}]}}),
     400, 'InvalidRequestContent', 'properties.ipConfigurations[0].properties.publicIp'),
    ('member of a later api-version', 'PUT', SNAP,
     body(dict(SNAPSHOT_OK, properties=dict(SNAPSHOT_OK['properties'], diskAccessId='/da'))),
     400, 'InvalidRequestContent', 'properties.diskAccessId'),
    ('read-only member', 'PUT', SNAP,
     body(dict(SNAPSHOT_OK, properties=dict(SNAPSHOT_OK['properties'], provisioningState='Succeeded'))),
     400, 'InvalidParameter', 'properties.provisioningState'),
    ('read-only id', 'PUT', SNAP, body(dict(SNAPSHOT_OK, id='/x')), 400, 'InvalidParameter', 'id'),
    ('missing required member', 'PUT', VM, body({'location': 'westus', 'properties': {'storageProfile': {
        'dataDisks': [{'lun': 0, 'vhd': {'uri': 'https://a/b.vhd'}}]}}}),
     400, 'InvalidParameter', 'properties.storageProfile.dataDisks[0].createOption'),
    ('missing location', 'PUT', SNAP, body({'properties': SNAPSHOT_OK['properties']}),
     400, 'InvalidParameter', 'location'),
    ('string for an integer', 'PUT', VM, body({'location': 'westus', 'properties': {'storageProfile': {
        'dataDisks': [{'lun': '0', 'createOption': 'Attach'}]}}}),
     400, 'InvalidRequestContent', 'properties.storageProfile.dataDisks[0].lun'),
    ('integer for a string', 'POST', GRANT, body({'access': 1, 'durationInSeconds': 3600}),
     400, 'InvalidRequestContent', 'access'),
    ('object for an array', 'PUT', NIC, body({'location': 'westus', 'properties': {'ipConfigurations': {}}}),
     400, 'InvalidRequestContent', 'properties.ipConfigurations'),
    ('boolean for an integer', 'POST', GRANT, body({'access': 'Read', 'durationInSeconds': True}),
     400, 'InvalidRequestContent', 'durationInSeconds'),
    ('unpublished api-version', 'GET', RG + '/providers/Microsoft.Network/virtualnetworks?api-version=2016-07-01', '',
     400, 'NoRegisteredProviderFound', None),
    ('api-version without the resource type', 'PUT',
     RG + '/providers/Microsoft.Network/privateEndpoints/pe?api-version=2018-08-01', body({'location': 'w'}),
     400, 'NoRegisteredProviderFound', None),
    ('unpublished resource-group api-version', 'GET', SUB + '/resourcegroups?api-version=2016-07-01', '',
     400, 'InvalidApiVersionParameter', None),
    ('no api-version', 'GET', RG + '/providers/Microsoft.Compute/disks/d', '', 400, 'MissingApiVersionParameter',
     None),
    ('wrong path', 'GET', RG + '/providers/Microsoft.Compute/diskz/d?api-version=2019-07-01', '',
     404, 'InvalidResourceType', None),
    ('empty segment', 'GET', '/' + SUB + '/resourcegroups/rg?api-version=2019-05-01', '', 400, 'InvalidRequestUri',
     None),
    ('wrong method', 'POST', RG + '/providers/Microsoft.Compute/disks/d?api-version=2019-07-01', '{}',
     405, 'HttpMethodNotAllowed', None),
    ('body that is not JSON', 'PUT', SNAP, '{"location":', 400, 'InvalidRequestContent', None),
    ('enumeration value', 'PUT', SNAP, body(dict(SNAPSHOT_OK, sku={'name': 'Standard_LRS'})), None, None, None),
    ('enumeration value in another case', 'PUT', SNAP, body(dict(SNAPSHOT_OK, sku={'name': 'standard_lrs'})),
     None, None, None),
    ('value outside the enumeration', 'PUT', SNAP, body(dict(SNAPSHOT_OK, sku={'name': 'Standard_GRS'})),
     400, 'InvalidParameter', 'sku.name'),
    ('empty text for an enumeration', 'PUT', SNAP, body(dict(SNAPSHOT_OK, sku={'name': ''})),
     400, 'InvalidParameter', 'sku.name'),
    ('nested enumeration', 'PUT', SNAP, body({'location': 'westus', 'properties': {'creationData': {
        'createOption': 'Clone'}}}), 400, 'InvalidParameter', 'properties.creationData.createOption'),
    ('enumeration of another model family', 'PUT', NIC, body({'location': 'westus', 'properties': {
        'ipConfigurations': [{'name': 'ip', 'properties': {'privateIPAllocationMethod': 'Fixed'}}]}}),
     400, 'InvalidParameter', 'properties.ipConfigurations[0].properties.privateIPAllocationMethod'),
    ('empty segment beyond Resource Manager', 'GET', '/reg.hub.example//metadata/endpoints?api-version=2015-01-01',
     '', 400, 'InvalidRequestUri', None),
    ('metadata endpoints', 'GET', '/reg.hub.example/metadata/endpoints?api-version=2015-01-01', '', None, None,
     None),
]

LIST = RG + '/providers/Microsoft.Network/networkInterfaces?api-version=2018-08-01'
# name, method, path, status, body, fits
ANSWERS = [
    ('NIC listing with nextLink', 'GET', LIST, 200, body({'value': [{'id': '/n', 'properties': {
        'ipConfigurations': [{'properties': {'publicIPAddress': {'id': '/p'}, 'privateIPAddress': '10.0.0.4'}}]}}],
        'nextLink': 'https://x/next'}), True),
    ('NIC listing with publicIp', 'GET', LIST, 200, body({'value': [{'properties': {
        'ipConfigurations': [{'properties': {'publicIp': {'id': '/p'}}}]}}]}), False),
    ('read-only members in an answer', 'GET', SNAP, 200, body({'id': '/s', 'name': 's1', 'location': 'westus',
                                                                'properties': {'provisioningState': 'Succeeded'}}),
     True),
    ('number as text in an answer', 'GET', SNAP, 200, body({'properties': {'diskSizeGB': '4'}}), False),
    ('error answers are not checked', 'GET', SNAP, 404, body({'error': {'code': 'NotFound'}}), True),
    ('empty 202', 'PUT', SNAP, 202, '', True),
]

BLOB = '/acct/c/b.vhd'
V = {'x-ms-version': '2018-11-09', 'x-ms-date': 'Mon, 01 Jan 2024 00:00:00 GMT'}

# name, method, path, headers beside V, status, code, header named
BLOB_REQUESTS = [
    ('page blob creation', 'PUT', BLOB, {'x-ms-blob-type': 'PageBlob', 'x-ms-blob-content-length': '512'},
     None, None, None),
    ('resize', 'PUT', BLOB + '?comp=properties', {'x-ms-blob-content-length': '1024'}, None, None, None),
    ('resize with a length header no operation has', 'PUT', BLOB + '?comp=properties',
     {'x-ms-content-length': '1024', 'x-ms-blob-content-length': '1024'}, 400, 'UnsupportedHeader',
     'x-ms-content-length'),
    ('page write', 'PUT', BLOB + '?comp=page', {'x-ms-page-write': 'update', 'x-ms-range': 'bytes=0-511'},
     None, None, None),
    ('page write without its kind', 'PUT', BLOB + '?comp=page', {'x-ms-range': 'bytes=0-511'}, 400,
     'MissingRequiredHeader', 'x-ms-page-write'),
    ('header of another operation', 'PUT', BLOB + '?comp=snapshot', {'x-ms-page-write': 'clear'}, 400,
     'UnsupportedHeader', 'x-ms-page-write'),
    ('ranged read', 'GET', BLOB, {'x-ms-range': 'bytes=0-511'}, None, None, None),
    ('copy', 'PUT', BLOB, {'x-ms-copy-source': 'https://a/b'}, None, None, None),
    ('listing', 'GET', '/acct/c?restype=container&comp=list&prefix=b', {}, None, None, None),
    ('unknown comp', 'PUT', BLOB + '?comp=resize', {}, 400, 'InvalidQueryParameterValue', None),
    ('container operation on a blob path', 'PUT', BLOB + '?restype=container', {}, 400,
     'InvalidQueryParameterValue', None),
]


class RequestTable(unittest.TestCase):
    def test_requests(self):
        for name, method, path, text, status, code, target in REQUESTS:
            with self.subTest(name):
                got = check.check_request(method, path, text)
                if status is None:
                    self.assertIsNone(got)
                    continue
                self.assertIsNotNone(got)
                self.assertEqual(got[0], status, got[1])
                err = json.loads(got[1])['error']
                self.assertEqual(err['code'], code, got[1])
                self.assertTrue(err['message'])
                if target is not None:
                    self.assertEqual(err.get('target'), target, got[1])

    def test_answers(self):
        for name, method, path, status, text, fits in ANSWERS:
            with self.subTest(name):
                got = check.check_answer(method, path, status, text)
                if fits:
                    self.assertIsNone(got)
                else:
                    self.assertTrue(got)

    def test_blob_requests(self):
        for name, method, path, headers, status, code, header in BLOB_REQUESTS:
            with self.subTest(name):
                got = blob.check_request(method, path, dict(V, **headers))
                if status is None:
                    self.assertIsNone(got)
                    continue
                self.assertIsNotNone(got)
                self.assertEqual(got[0], status, got[1])
                self.assertIn('<Code>%s</Code>' % code, got[1])
                if header:
                    self.assertIn('<HeaderName>%s</HeaderName>' % header, got[1])

    def test_blob_requests_are_told_apart(self):
        self.assertTrue(blob.is_blob_request(BLOB, V))
        self.assertTrue(blob.is_blob_request(BLOB + '?sv=2019-02-02&sig=x', {}))
        self.assertFalse(blob.is_blob_request('/tenant-1/oauth2/token', {'content-type': 'x'}))

    def test_versions_come_from_the_package(self):
        self.assertIn('2016-09-01', check.package('network').versions())
        self.assertNotIn('2016-07-01', check.package('network').versions())
        self.assertIn('2019-07-01', check.package('compute').versions())


class Server(unittest.TestCase):
    def test_refusal_through_the_server(self):
        p = subprocess.Popen(['/usr/bin/python3', os.path.join(HERE, 'azure_rest_server.py')],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            info = json.loads(p.stdout.readline())
            import ssl
            ctx = ssl.create_default_context(cafile=info['ca'])
            base = 'https://127.0.0.1:%d' % info['https']
            control = 'http://127.0.0.1:%d' % info['control']
            script = {'method': 'PUT', 'path': SNAP.split('?')[0], 'answers': [
                {'status': 200, 'body': body({'location': 'westus', 'properties': {'diskSizeGB': 4}}),
                 'repeat': True}]}
            urllib.request.urlopen(urllib.request.Request(control + '/script', json.dumps(script).encode(),
                                                          method='POST'), timeout=30).read()

            def put(value):
                req = urllib.request.Request(base + SNAP, body(value).encode(), method='PUT')
                try:
                    with urllib.request.urlopen(req, context=ctx, timeout=30) as r:
                        return r.status, r.read().decode()
                except urllib.error.HTTPError as e:
                    return e.code, e.read().decode()

            status, text = put(SNAPSHOT_OK)
            self.assertEqual(status, 200, text)
            status, text = put({'properties': {}})
            self.assertEqual(status, 400)
            self.assertEqual(json.loads(text)['error']['code'], 'InvalidParameter')
            # A Blob service request: checked against the Blob operations.
            req = urllib.request.Request(base + BLOB + '?comp=properties', b'', method='PUT',
                                         headers=dict(V, **{'x-ms-content-length': '5'}))
            try:
                urllib.request.urlopen(req, context=ctx, timeout=30)
                self.fail('the Blob request passed')
            except urllib.error.HTTPError as e:
                self.assertEqual(e.code, 400)
                self.assertEqual(e.headers['Content-Type'], 'application/xml')
                self.assertIn('<HeaderName>x-ms-content-length</HeaderName>', e.read().decode())
            with urllib.request.urlopen(control + '/azure/faults', timeout=30) as r:
                faults = json.loads(r.read())
            self.assertEqual([f['status'] for f in faults], [400, 400])
            # Every request is still recorded, the refused ones too.
            with urllib.request.urlopen(control + '/requests', timeout=30) as r:
                self.assertEqual(len(json.loads(r.read())), 3)
        finally:
            p.stdin.close()
            p.wait(timeout=30)
            p.stdout.close()


if __name__ == '__main__':
    unittest.main()
