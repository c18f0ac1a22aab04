FROM node:20-alpine
WORKDIR /app
COPY package.json package-lock.json* yarn.lock* pnpm-lock.yaml* ./
RUN if [ -f package-lock.json ]; then npm ci; else npm install; fi
COPY . .
ENV PORT={{port}}
EXPOSE {{port}}
CMD ["npm", "start"]
