FROM docker/compose:latest
WORKDIR /app
COPY . .
EXPOSE 8080
CMD ["docker-compose", "up"]
