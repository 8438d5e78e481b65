// base64url of the vault's envelopes: the same text as Node's own codec, both ways, at any length.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { b64, deB64 } from '../../app-tilve/js/securite.js';

test('base64url sans remplissage, dans les deux sens', () => {
  for (const [octets, texte] of [[[], ''], [[1], 'AQ'], [[0xfb, 0xff], '-_8'], [[102, 111, 111, 98, 97, 114], 'Zm9vYmFy']]) {
    assert.equal(b64(new Uint8Array(octets)), texte);
    assert.deepEqual([...deB64(texte)], octets);
  }
  // a kept read of several megabytes, across the codec's chunks
  for (const n of [0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 1024 * 1024 + 7]) {
    const octets = randomBytes(n);
    const texte = b64(octets);
    assert.equal(texte, octets.toString('base64url'));
    assert.ok(Buffer.from(deB64(texte)).equals(octets));
  }
});

test('un texte qui n\'est pas du base64url est refusé', () => {
  for (const mauvais of ['a', 'AQ==', 'A+Q', 'A Q', 12]) {
    assert.throws(() => deB64(mauvais), { name: 'InvalidCharacterError' });
  }
});
