FROM {{microsoft_registry_host}}/dotnet/sdk:8.0 AS builder
WORKDIR /app
COPY . .
RUN dotnet publish -c Release -o /out

FROM {{microsoft_registry_host}}/dotnet/aspnet:8.0
WORKDIR /app
COPY --from=builder /out .
EXPOSE 5000
ENV ASPNETCORE_URLS=http://+:5000
CMD ["dotnet", "*.dll"]
