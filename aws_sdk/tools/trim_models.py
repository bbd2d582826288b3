#!/usr/bin/env python3
"""Writes aws_sdk/models/<service>.json: the shapes of the listed operations only.

Run once with a python that has botocore (the generator itself needs no botocore):
  python3 aws_sdk/tools/trim_models.py
"""
import json
import os
import sys

import botocore.session
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KEEP_SHAPE_KEYS = {
    'type', 'members', 'member', 'key', 'value', 'required', 'payload', 'flattened',
    'locationName', 'queryName', 'location', 'xmlNamespace', 'xmlAttribute', 'enum',
    'streaming', 'timestampFormat', 'jsonvalue', 'idempotencyToken', 'shape', 'error',
    'exception', 'requiresLength', 'eventstream', 'hostLabel', 'wrapper', 'resultWrapper',
    'box', 'document', 'union', 'contextParam',
}
KEEP_OP_KEYS = {'name', 'http', 'input', 'output', 'errors', 'authtype', 'endpoint',
                'httpChecksum', 'httpChecksumRequired', 'unsignedPayload', 'auth'}
REGIONS_PARTITIONS = ('aws', 'aws-us-gov', 'aws-iso', 'aws-iso-b')


def strip(obj):
    if isinstance(obj, dict):
        out = {}
        for k, v in obj.items():
            if k == 'members':
                out[k] = {name: strip(m) for name, m in v.items()}
            elif k in ('xmlNamespace', 'contextParam'):
                out[k] = v
            elif k in KEEP_SHAPE_KEYS:
                out[k] = strip(v)
        return out
    return obj


def trim_service(loader, svc, ops):
    model = loader.load_service_model(svc, 'service-2')
    shapes = model['shapes']
    keep = set()

    def visit(name):
        if name in keep:
            return
        keep.add(name)
        sh = shapes[name]
        for k in ('member', 'key', 'value'):
            if k in sh:
                visit(sh[k]['shape'])
        for m in sh.get('members', {}).values():
            visit(m['shape'])

    out_ops = {}
    for op in ops:
        o = model['operations'][op]
        for k in ('input', 'output'):
            if k in o:
                visit(o[k]['shape'])
        for e in o.get('errors', []):
            visit(e['shape'])
        out_ops[op] = {k: v for k, v in o.items() if k in KEEP_OP_KEYS}
        for e in out_ops[op].get('errors', []):
            e.pop('documentation', None)
    # Every modelled error of the service, so exception names map to the enum.
    for name, sh in shapes.items():
        if sh.get('exception'):
            visit(name)
    meta = {k: v for k, v in model['metadata'].items()
            if k in ('apiVersion', 'endpointPrefix', 'jsonVersion', 'protocol', 'serviceId',
                     'signatureVersion', 'signingName', 'targetPrefix', 'xmlNamespace',
                     'globalEndpoint', 'serviceFullName')}
    return {'metadata': meta, 'operations': out_ops,
            'shapes': {n: strip(shapes[n]) for n in sorted(keep)}}


def main():
    with open(os.path.join(ROOT, 'operations.yaml')) as f:
        wanted = yaml.safe_load(f)
    loader = botocore.session.get_session().get_component('data_loader')
    os.makedirs(os.path.join(ROOT, 'models'), exist_ok=True)
    for svc, ops in wanted.items():
        data = trim_service(loader, svc, ops)
        with open(os.path.join(ROOT, 'models', svc + '.json'), 'w') as f:
            json.dump(data, f, indent=1, sort_keys=True)
            f.write('\n')
    # Partition data for the endpoint resolver.
    ep = loader.load_data('endpoints')
    parts = []
    for p in ep['partitions']:
        if p['partition'] not in REGIONS_PARTITIONS:
            continue
        services = {s: v for s, v in p['services'].items()
                    if s in ('ec2', 'iam', 'sts', 'cloudformation', 'rds', 'ssm', 'kms', 's3',
                             'ebs')}
        parts.append({'partition': p['partition'], 'dnsSuffix': p['dnsSuffix'],
                      'regionRegex': p['regionRegex'], 'defaults': p['defaults'],
                      'regions': sorted(p['regions']), 'services': services})
    with open(os.path.join(ROOT, 'models', 'endpoints.json'), 'w') as f:
        json.dump({'partitions': parts}, f, indent=1, sort_keys=True)
        f.write('\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
