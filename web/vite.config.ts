import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

const FONT_EXT = /\.(woff2?|ttf|otf|eot)$/i;
const IMAGE_EXT = /\.(png|jpe?g|gif|svg|webp|ico|cur)$/i;

// The country-lookup script is named without a scheme in the index page, so it follows the
// page's own scheme; only its host is a build setting.
function geoipHost(): Plugin {
  const host = process.env.VITE_GEOIP_HOST || 'geoip-js.com';
  return {
    name: 'vantorix-geoip-host',
    transformIndexHtml: (html) => html.replace('__GEOIP_HOST__', host),
  };
}

export default defineConfig({
  plugins: [react(), geoipHost()],
  // The local server serves only /static/js, /static/css, /images and /fonts besides the index
  // routes, so every emitted file has to land in one of those folders.
  build: {
    outDir: 'build',
    emptyOutDir: true,
    assetsDir: 'static',
    chunkSizeWarningLimit: 2500,
    rollupOptions: {
      output: {
        entryFileNames: 'static/js/main.[hash].js',
        chunkFileNames: 'static/js/main.[hash].js',
        assetFileNames(info) {
          const name = info.names?.[0] ?? info.name ?? '';
          if (name.endsWith('.css')) return 'static/css/main.[hash][extname]';
          if (FONT_EXT.test(name)) return 'fonts/[name].[hash][extname]';
          if (IMAGE_EXT.test(name)) return 'images/[name].[hash][extname]';
          return 'images/[name].[hash][extname]';
        },
      },
    },
  },
  server: { host: '127.0.0.1', port: 3000 },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    // antd's dialogs and lists are slow to drive in jsdom on the shared build machines.
    testTimeout: 30000,
  },
});
