#!/usr/bin/env python3
# Damage campaign: many damaged copies of real archives (flipped bytes, a cut, a zeroed range),
# each listed, verified and restored by an omnikeep built with ASan and UBSan (build one with
#   CC=clang CXX=clang++ cmake -S . -B build-asan -DOMNIKEEP_SANITIZE=ON -DOMNIKEEP_TESTS=OFF \
#     -DOMNIKEEP_BENCH=OFF -DOMNIKEEP_UI=OFF && cmake --build build-asan --target omnikeep).
# Counts crashes (a signal or a sanitizer report), hangs (60 s), restores ended by one error, and
# copies whose restore goes on past the damage (restores a file lying wholly after it).
#   scripts/damage_campaign.py OMNIKEEP COPIES WORKDIR
# CORPUS names a folder holding arc-none/snone.001, arc-rle/srle.001, arc-lzh/slzh.001 and
# arc-lzh5/slzh5.001: backups of one set with each method, whose files are still where they were
# backed up from (the campaign compares what a restore gives with them).
import hashlib, os, random, shutil, struct, subprocess, sys, json
from concurrent.futures import ThreadPoolExecutor

omnikeep, copies, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
corpus = os.environ['CORPUS']
archives = [f'{corpus}/arc-{m}/s{m}.001' for m in ('none', 'rle', 'lzh', 'lzh5')]


def entries(path):
    """(file offset of entry start, entry end, base, name) of every entry, from the sound archive."""
    b = open(path, 'rb').read()
    s = b[8:]
    count = struct.unpack_from('<H', s, 6)[0]
    at = 21
    bases = []
    for _ in range(count):
        tl = struct.unpack_from('<H', s, at + 6)[0]
        size = struct.unpack_from('<i', s, at + 13)[0]
        tmpl = s[at + 17:at + 17 + tl].decode()
        bases.append(tmpl[:tmpl.rfind('\\') + 1])
        at += 17 + tl + size
    out = []
    for i in range(count):
        size = struct.unpack_from('<i', s, at + 12)[0]
        block_start = at
        a = at + 16 + 21
        end = at + 16 + size
        while a + 25 <= end:
            nl = struct.unpack_from('<h', s, a)[0]
            cs = struct.unpack_from('<i', s, a + 12)[0]
            name = s[a + 25:a + 25 + nl].decode()
            out.append((8 + a, 8 + a + 25 + nl + cs, bases[i], name))
            a += 25 + nl + cs
        at = end
    return out


def sha(path):
    return hashlib.sha256(open(path, 'rb').read()).hexdigest()


meta = {}
for a in archives:
    es = entries(a)
    files = []
    for start, end, base, name in es:
        p = (base + name).replace('\\', '/')
        if os.path.isfile(p):  # the extension's own entries are no file
            files.append((start, end, sha(p)))
    meta[a] = files


def damage(rng, data):
    kind = rng.choice(['flip', 'cut', 'zero'])
    data = bytearray(data)
    if kind == 'flip':
        n = rng.randint(1, 8)
        pos = [rng.randrange(8, len(data)) for _ in range(n)]
        for p in pos:
            data[p] ^= rng.randint(1, 255)
        lo, hi = min(pos), max(pos) + 1
    elif kind == 'cut':
        cut = rng.randrange(8, len(data))
        del data[cut:]
        lo, hi = cut, len(data) + 10**12
    else:
        n = rng.randint(1, 4096)
        lo = rng.randrange(8, len(data))
        hi = min(len(data), lo + n)
        for p in range(lo, hi):
            data[p] = 0
    return kind, bytes(data), lo, hi


def run(args, home, tmp):
    env = dict(os.environ, OMNIKEEP_HOME=home, TMPDIR=tmp,
               ASAN_OPTIONS='detect_leaks=1:halt_on_error=1', UBSAN_OPTIONS='halt_on_error=1:print_stacktrace=1')
    try:
        p = subprocess.run([omnikeep] + args, env=env, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return 'hang', b'', b''
    crashed = p.returncode < 0 or p.returncode > 2 or b'Sanitizer' in p.stderr or b'runtime error:' in p.stderr
    return ('crash' if crashed else p.returncode), p.stdout, p.stderr


def one(i):
    rng = random.Random(1000 + i)
    src = archives[i % len(archives)]
    kind, data, lo, hi = damage(rng, open(src, 'rb').read())
    d = f'{work}/c{i}'
    shutil.rmtree(d, ignore_errors=True)
    for sub in ('segs', 'home', 'tmp', 'out'):
        os.makedirs(f'{d}/{sub}')
    copy = f'{d}/segs/copy.001'
    open(copy, 'wb').write(data)
    r = {'i': i, 'kind': kind, 'archive': os.path.basename(src)}
    for cmd in ('list', 'verify'):
        st, out, err = run([cmd, copy], f'{d}/home', f'{d}/tmp')
        r[cmd] = st
        if st == 'crash':
            r[cmd + '_err'] = err.decode(errors='replace')[-2000:]
    st, out, err = run(['restore', copy, '--to', f'{d}/out'], f'{d}/home', f'{d}/tmp')
    r['restore'] = st
    if st == 'crash':
        r['restore_err'] = err.decode(errors='replace')[-2000:]
    r['fatal'] = b'Error:' in err
    restored = set()
    for root, _, names in os.walk(f'{d}/out'):
        for n in names:
            restored.add(sha(os.path.join(root, n)))
    after = [f for f in meta[src] if f[0] >= hi]
    r['after'] = len(after)
    r['after_restored'] = sum(1 for f in after if f[2] in restored)
    r['restored'] = len(restored)
    shutil.rmtree(d, ignore_errors=True)
    return r


os.makedirs(work, exist_ok=True)
with ThreadPoolExecutor(8) as ex:
    results = list(ex.map(one, range(copies)))
json.dump(results, open(f'{work}.json', 'w'))
crash = [r for r in results if 'crash' in (r['list'], r['verify'], r['restore'])]
hang = [r for r in results if 'hang' in (r['list'], r['verify'], r['restore'])]
eligible = [r for r in results if r['after'] > 0]
cont = [r for r in eligible if r['after_restored'] > 0]
whole = [r for r in eligible if r['after_restored'] == r['after']]
print(f'copies {len(results)} runs {3 * len(results)} crashes {len(crash)} hangs {len(hang)}')
print(f'restores ended by one error: {sum(1 for r in results if r["fatal"])}')
print(f'copies with files after the damage: {len(eligible)}; restore continues past it: {len(cont)}; '
      f'restores every file after it: {len(whole)}')
for k in ('flip', 'cut', 'zero'):
    e = [r for r in eligible if r['kind'] == k]
    print(f'  {k}: {len(e)} eligible, {sum(1 for r in e if r["after_restored"] > 0)} continue')
for r in crash[:3]:
    print(json.dumps(r)[:3000])
