// Browser tests: Debian's Chromium, never a downloaded browser.
import { availableParallelism } from 'node:os';
import { defineConfig } from '@playwright/test';

export const DRAPEAUX_CHROMIUM = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export default defineConfig({
  testDir: 'test/navigateur',
  testMatch: '**/*.test.js',
  // generous: a loaded machine starts pages slowly; real failures fail all the same
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: true,
  // one browser per core the run may use (taskset counts), six at most
  workers: Number(process.env.PW_WORKERS) || (process.env.CI ? Math.min(6, Math.max(2, availableParallelism() - 1)) : 2),
  // no retry, in CI too: the suite passes on two busy cores, so a test failing once is a fault to mend
  retries: 0,
  reporter: process.env.CI ? [['list']] : [['line']],
  outputDir: 'test-results',
  use: {
    headless: true,
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
    trace: 'off',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: DRAPEAUX_CHROMIUM,
    },
  },
  projects: [{ name: 'chromium' }],
});
